/*
 * Draws the console's icons in code with QPainter on transparent ARGB images. Every picture is
 * drawn in a 32-unit coordinate space, and drawn() scales that space to the requested pixel size.
 * The tool bar pictures come from a table of draw functions indexed by the ConsoleImage enum. The
 * app and window icons are lambdas drawn at 16 and 64 pixels. Shared helpers supply a round-capped
 * pen and the speaker outline.
 */
#include "host/ConsoleIcons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace kivra::host {

namespace {

// The image list's pixel size, which is also the unscaled size of the drawing space.
constexpr int kSize = 32;

QIcon drawn(int size, const std::function<void(QPainter&)>& draw)
{
    // Premultiplied ARGB filled with transparent leaves the corners outside each shape
    // see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Picture coordinates stay in 0..32 at any size: 16 pixels scales by 0.5 and 64 pixels by 2.
    painter.scale(size / 32.0, size / 32.0);
    draw(painter);
    // Painting ends before the image is turned into a pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

QPen pen(const QColor& color, qreal width)
{
    // Round caps and joins soften line ends and corners at small sizes.
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A speaker facing right; the mute and debug pictures add what comes out of it.
void speaker(QPainter& p, const QColor& color)
{
    QPainterPath body;
    // A box from x 4 to 10 widens into a cone reaching x 17 and spanning y 5 to 27, leaving x 18
    // to 32 free for what comes out of it.
    body.moveTo(4, 12);
    body.lineTo(10, 12);
    body.lineTo(17, 5);
    body.lineTo(17, 27);
    body.lineTo(10, 20);
    body.lineTo(4, 20);
    body.closeSubpath();
    // The outline is a darker shade of the fill.
    p.setPen(pen(color.darker(140), 1.5));
    p.setBrush(color);
    p.drawPath(body);
}

void drawStart(QPainter& p)
{
    p.setPen(pen(QColor(0x1e, 0x7e, 0x34), 2));
    p.setBrush(QColor(0x34, 0xa8, 0x53));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QPainterPath play;
    // A triangle pointing right, a little right of centre inside the circle.
    play.moveTo(12, 9);
    play.lineTo(23, 16);
    play.lineTo(12, 23);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(play);
}

void drawStop(QPainter& p)
{
    p.setPen(pen(QColor(0xa5, 0x1d, 0x1d), 2));
    p.setBrush(QColor(0xdc, 0x35, 0x45));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(11, 11, 10, 10), 1.5, 1.5);
}

void drawSilence(QPainter& p)
{
    speaker(p, QColor(0x9a, 0xa0, 0xa6));
    p.setPen(pen(QColor(0xc0, 0x39, 0x2b), 2.5));
    // Two crossing strokes form an X to the right of the speaker.
    p.drawLine(QPointF(21, 12), QPointF(29, 20));
    p.drawLine(QPointF(29, 12), QPointF(21, 20));
}

void drawDebug(QPainter& p)
{
    speaker(p, QColor(0x1a, 0x73, 0xe8));
    p.setPen(pen(QColor(0x1a, 0x73, 0xe8), 2));
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree; each arc runs from -50 to +50 degrees around 3
    // o'clock, giving two waves facing right.
    p.drawArc(QRectF(14, 10, 10, 12), -50 * 16, 100 * 16);
    p.drawArc(QRectF(13, 6, 16, 20), -50 * 16, 100 * 16);
}

void drawClear(QPainter& p)
{
    // A sheet of log lines under an eraser.
    p.setPen(pen(QColor(0x70, 0x77, 0x7e), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 3, 18, 24));
    // Four ruled lines, at y 8, 12, 16 and 20.
    for (int y = 8; y <= 20; y += 4)
        p.drawLine(QPointF(8, y), QPointF(18, y));
    // save and restore keep the eraser's translation and rotation from reaching the scale set by
    // drawn.
    p.save();
    p.translate(22, 22);
    p.rotate(-40);
    p.setPen(pen(QColor(0x8e, 0x44, 0xad), 1.5));
    p.setBrush(QColor(0xe8, 0x6a, 0xa6));
    // The eraser body spans x -9 to 4 around the rotated origin, and a light tip covers x 4 to 9.
    p.drawRoundedRect(QRectF(-9, -4.5, 13, 9), 2, 2);
    p.setBrush(QColor(0xf5, 0xf5, 0xf5));
    p.drawRoundedRect(QRectF(4, -4.5, 5, 9), 2, 2);
    p.restore();
}

void drawDatabase(QPainter& p)
{
    const QColor side(0x25, 0x63, 0xb8);
    const QColor top(0x6f, 0xa8, 0xf0);
    p.setPen(pen(side.darker(130), 1.5));
    // Drums are drawn from the bottom (y 20) up to the top (y 6), so each higher drum covers the
    // top edge of the one below.
    for (int level = 2; level >= 0; --level) {
        const qreal y = 6 + level * 7;
        QPainterPath drum;
        drum.moveTo(5, y + 3);
        drum.lineTo(5, y + 10);
        // The arc starts at 9 o'clock and sweeps 180 degrees through 6 o'clock, giving the drum's
        // curved lower edge at y + 14.
        drum.arcTo(QRectF(5, y + 6, 22, 8), 180, 180);
        drum.lineTo(27, y + 3);
        drum.closeSubpath();
        p.setBrush(side);
        p.drawPath(drum);
    }
    p.setBrush(top);
    // The top ellipse is drawn last, over the highest drum.
    p.drawEllipse(QRectF(5, 5, 22, 8));
}

void drawExit(QPainter& p)
{
    // A door left open with an arrow going out.
    p.setPen(pen(QColor(0x5d, 0x40, 0x37), 1.5));
    p.setBrush(QColor(0xd7, 0xcc, 0xc8));
    p.drawRect(QRectF(4, 3, 14, 26));
    QPainterPath door;
    door.moveTo(4, 3);
    // The door panel is hinged on the left edge of the frame; its raised top right corner makes it
    // look swung open.
    door.lineTo(13, 6);
    door.lineTo(13, 29);
    door.lineTo(4, 29);
    door.closeSubpath();
    p.setBrush(QColor(0x8d, 0x6e, 0x63));
    p.drawPath(door);
    p.setPen(pen(QColor(0xc0, 0x39, 0x2b), 2.5));
    // An arrow shaft leaves the frame to x 29, with two strokes forming its head.
    p.drawLine(QPointF(17, 16), QPointF(29, 16));
    p.drawLine(QPointF(24, 11), QPointF(29, 16));
    p.drawLine(QPointF(24, 21), QPointF(29, 16));
}

}  // namespace

QIcon consoleImage(ConsoleImage image)
{
    // The table's order must match the ConsoleImage values, because the enum value is used
    // directly as the index.
    static constexpr void (*kPainters[])(QPainter&) = {drawStart,    drawStop, drawSilence, drawClear,
                                                       drawDatabase, drawExit, drawDebug};
    return drawn(kSize, kPainters[image]);
}

QIcon appImage()
{
    return drawn(16, [](QPainter& p) {
        p.setPen(pen(QColor(0x25, 0x63, 0xb8), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3, 5, 26, 22), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x25, 0x63, 0xb8));
        // A solid band across the top 6 units forms the title bar.
        p.drawRect(QRectF(3, 5, 26, 6));
    });
}

QIcon serverIcon()
{
    return drawn(64, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1a, 0x73, 0xe8));
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        p.setPen(pen(Qt::white, 4));
        // Three white strokes on a rounded blue square: one vertical and two diagonals that meet
        // beside it.
        p.drawLine(QPointF(10, 7), QPointF(10, 25));
        p.drawLine(QPointF(22, 7), QPointF(11, 16));
        p.drawLine(QPointF(13, 15), QPointF(23, 25));
    });
}

}  // namespace kivra::host
