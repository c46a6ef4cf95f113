#include "host/HtmlHeight.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextDocument>

#include <cmath>

#include "pagegen/Log.h"

namespace kivra::host {

namespace {

constexpr int kUnmeasured = 100;

}  // namespace

extern "C" int GetHtmlHeight(const char* AFontName, int AFontSize, const char* AHtml, int AWidth)
{
    // Fonts and layout need the application's font database; app code may call at any time.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !AFontName || !AHtml)
        return kUnmeasured;
    try {
        QTextDocument document;
        QFont font(QString::fromUtf8(AFontName));
        if (AFontSize > 0)
            font.setPointSize(AFontSize);
        document.setDefaultFont(font);
        // The height of the text itself, as a label sized to its content shows it.
        document.setDocumentMargin(0);
        document.setHtml(QString::fromUtf8(AHtml));
        document.setTextWidth(AWidth);
        return static_cast<int>(std::ceil(document.size().height()));
    } catch (...) {
        pagegen::logCaught("html-height", " -> GetHtmlHeight failed: " + pagegen::caughtReason());
        return kUnmeasured;
    }
}

}  // namespace kivra::host
