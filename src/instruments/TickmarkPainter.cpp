#include "instruments/TickmarkPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

CTickmarkPainter::CTickmarkPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

template <class T>
void CTickmarkPainter::assign(T &member, const T &value, void (CTickmarkPainter::*notify)())
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(this->*notify)();
    update();
}

void CTickmarkPainter::setMajorAngles(const QList<qreal> &angles)
{
    assign(m_majorAngles, angles, &CTickmarkPainter::marksChanged);
}
void CTickmarkPainter::setMajorSize(const QSizeF &size) { assign(m_majorSize, size, &CTickmarkPainter::marksChanged); }
void CTickmarkPainter::setMajorInset(qreal inset) { assign(m_majorInset, inset, &CTickmarkPainter::marksChanged); }
void CTickmarkPainter::setMinorAngles(const QList<qreal> &angles)
{
    assign(m_minorAngles, angles, &CTickmarkPainter::marksChanged);
}
void CTickmarkPainter::setMinorSize(const QSizeF &size) { assign(m_minorSize, size, &CTickmarkPainter::marksChanged); }
void CTickmarkPainter::setMinorInset(qreal inset) { assign(m_minorInset, inset, &CTickmarkPainter::marksChanged); }
void CTickmarkPainter::setLabelAngles(const QList<qreal> &angles)
{
    assign(m_labelAngles, angles, &CTickmarkPainter::labelsChanged);
}
void CTickmarkPainter::setLabelTexts(const QStringList &texts)
{
    assign(m_labelTexts, texts, &CTickmarkPainter::labelsChanged);
}
void CTickmarkPainter::setLabelDistance(qreal distance)
{
    assign(m_labelDistance, distance, &CTickmarkPainter::labelsChanged);
}
void CTickmarkPainter::setLabelPixelSize(int size) { assign(m_labelPixelSize, size, &CTickmarkPainter::labelsChanged); }
void CTickmarkPainter::setColor(const QColor &color) { assign(m_color, color, &CTickmarkPainter::colorChanged); }

void CTickmarkPainter::paintMarks(QPainter *painter, const QList<qreal> &angles, const QSizeF &size,
                                  qreal inset) const
{
    const qreal r = std::min(width(), height()) / 2;
    if (r <= 0 || size.isEmpty())
        return;
    // The mark's top-left corner goes to the circle of radius r - inset
    // above the centre; turning it by its angle less half the angle its
    // width spans at the rim centres it on that angle.
    const qreal half = size.width() / r * (90 / M_PI);
    const QRectF mark(0, inset - r, size.width(), size.height());
    const QTransform centre = QTransform::fromTranslate(width() / 2, height() / 2);
    for (qreal angle : angles) {
        if (!std::isfinite(angle))
            continue;
        QTransform t = centre;
        t.rotate(angle - half);
        painter->setTransform(t);
        painter->drawRect(mark);
    }
    painter->resetTransform();
}

void CTickmarkPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    paintMarks(painter, m_majorAngles, m_majorSize, m_majorInset);
    paintMarks(painter, m_minorAngles, m_minorSize, m_minorInset);
    const qsizetype labels = std::min(m_labelAngles.size(), m_labelTexts.size());
    if (labels > 0) {
        QFont font = painter->font();
        font.setPixelSize(std::max(1, m_labelPixelSize));
        painter->setFont(font);
        painter->setPen(m_color);
        const QFontMetricsF metrics(font);
        const qreal cx = width() / 2, cy = height() / 2;
        for (qsizetype i = 0; i < labels; ++i) {
            const qreal a = (m_labelAngles[i] - 90) * (M_PI / 180);
            if (!std::isfinite(a))
                continue;
            // The text's box (its advance by its line height) centred on
            // the label's point.
            const QSizeF box(metrics.horizontalAdvance(m_labelTexts[i]), metrics.height());
            const QPointF at(cx + m_labelDistance * std::cos(a) - box.width() / 2,
                             cy + m_labelDistance * std::sin(a) - box.height() / 2);
            painter->drawText(QRectF(at, box), Qt::AlignCenter | Qt::TextDontClip, m_labelTexts[i]);
        }
    }
    ++m_paintCount;
    QMetaObject::invokeMethod(this, &CTickmarkPainter::painted, Qt::QueuedConnection);
}
