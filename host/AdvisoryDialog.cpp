/*
 * Builds the advisory dialog: a wrapped label that shows the process's current open-file limit, a
 * read-only line holding the setting to copy, and an OK button that accepts the dialog.
 * currentLimit reads the limit once, when the dialog is built, so the figure shown does not follow
 * later changes.
 */
#include "host/AdvisoryDialog.h"

#include <sys/resource.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivra::host {

namespace {

// The setting to copy: the open-file limit for the service that runs the server.
constexpr const char* kLimitSetting = "LimitNOFILE=500000";

QString currentLimit()
{
    rlimit limit{};
    // The soft limit is shown; a failed call or an unlimited value shows "?".
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return QStringLiteral("?");
    return QString::number(limit.rlim_cur);
}

}  // namespace

TForm_Reg::TForm_Reg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_Reg"));
    setWindowTitle(QStringLiteral("  Kivra优化"));
    setFixedSize(420, 190);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setText(QStringLiteral("为了让 Kivra Server 同时保持更多的连接，请把服务器进程的打开文件数上限"
                                   "（当前为 %1）调高到 500000：在启动它的 systemd 服务中加入下面这一行"
                                   "（或在 /etc/security/limits.conf 中设置 nofile），然后重新启动 Kivra Server。"
                                   "只需设置一次。")
                        .arg(currentLimit()));
    Edit1 = new QLineEdit(QString::fromLatin1(kLimitSetting), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Read-only, so the setting can be selected and copied but not altered.
    Edit1->setReadOnly(true);
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addLayout(buttons);
    // Accepting only closes the dialog; nothing else is done with the answer.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kivra::host
