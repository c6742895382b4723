#include "QT/FittedTextSizer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The sizes of this many texts are kept per box and font; past that the
// cache starts again (a text that changes in more than its digits).
constexpr qsizetype kMaxSizes = 64;
// The font is measured at this size for the first candidate.
constexpr int kReferencePixels = 100;

qreal widestLine(const QFontMetricsF &metrics, const QStringList &lines)
{
    qreal widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QFont atPixels(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

bool digitsEven(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char d = '1'; d <= '9'; ++d) {
        if (metrics.horizontalAdvance(QLatin1Char(d)) != zero)
            return false;
    }
    return true;
}

} // namespace

CFittedTextSizer::CFittedTextSizer(QObject *parent) : QObject(parent) {}

void CFittedTextSizer::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    emit targetChanged();
    if (m_complete)
        connectTarget();
}

void CFittedTextSizer::setMinimumPointSize(qreal size)
{
    if (m_minimumPointSize == size)
        return;
    m_minimumPointSize = size;
    emit minimumPointSizeChanged();
    refit();
}

void CFittedTextSizer::setMaximumPointSize(qreal size)
{
    if (m_maximumPointSize == size)
        return;
    m_maximumPointSize = size;
    emit maximumPointSizeChanged();
    refit();
}

void CFittedTextSizer::componentComplete()
{
    m_complete = true;
    connectTarget();
}

void CFittedTextSizer::connectTarget()
{
    if (!m_target)
        return;
    // The target's own signals (a Text's type is not public C++): its text
    // and font by name, its box through QQuickItem.
    const QMetaObject *meta = m_target->metaObject();
    m_fontProperty = meta->property(meta->indexOfProperty("font"));
    m_textProperty = meta->property(meta->indexOfProperty("text"));
    connect(m_target, SIGNAL(textChanged(QString)), this, SLOT(textChanged(QString)));
    connect(m_target, SIGNAL(fontChanged(QFont)), this, SLOT(fontChanged(QFont)));
    connect(m_target, &QQuickItem::widthChanged, this, &CFittedTextSizer::refit);
    connect(m_target, &QQuickItem::heightChanged, this, &CFittedTextSizer::refit);
    refit();
}

QString CFittedTextSizer::sizeKey(const QString &text) const
{
    if (!m_evenDigits)
        return text;
    QString key = text;
    for (QChar &c : key) {
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            c = QLatin1Char('0');
    }
    return key;
}

void CFittedTextSizer::pixelLimits(int &smallest, int &largest) const
{
    // Points to pixels as the font takes them: at the screen's logical
    // density (72 points to the inch).
    QScreen *screen = m_target && m_target->window() ? m_target->window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const qreal pixelsPerPoint = screen && screen->logicalDotsPerInch() > 0 ? screen->logicalDotsPerInch() / 72
                                                                           : 4.0 / 3.0;
    smallest = std::max(1, int(std::lround(m_minimumPointSize * pixelsPerPoint)));
    largest = std::max(smallest, int(std::lround(m_maximumPointSize * pixelsPerPoint)));
}

int CFittedTextSizer::fittedPixelSize(const QString &text, QFont font, qreal width, qreal height, int smallest,
                                      int largest)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Advances scale with the size, so the reference size gives the largest
    // candidate at once ...
    font.setPixelSize(kReferencePixels);
    const QFontMetricsF reference(font);
    const qreal w = widestLine(reference, lines);
    const qreal h = lines.size() * reference.height();
    constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();
    const qreal scale = std::min(w > 0 ? width / w : unbounded, h > 0 ? height / h : unbounded);
    const qreal candidate = std::floor(kReferencePixels * scale);
    int size = smallest;
    if (candidate > smallest)
        size = candidate >= largest ? largest : int(candidate);
    // ... but hinted advances are whole pixels, so at the candidate size the
    // text can run a little wider: step down until it fits.
    while (size > smallest) {
        font.setPixelSize(size);
        const QFontMetricsF probe(font);
        if (widestLine(probe, lines) <= width && lines.size() * probe.height() <= height)
            break;
        --size;
    }
    return size;
}

void CFittedTextSizer::fit(const QString &text)
{
    if (!m_target || !m_fontProperty.isValid())
        return;
    QString key = sizeKey(text);
    auto known = m_sizes.constFind(key);
    int size;
    if (known != m_sizes.constEnd()) {
        size = *known;
    } else {
        int smallest, largest;
        pixelLimits(smallest, largest);
        size = fittedPixelSize(text, m_font, m_target->width(), m_target->height(), smallest, largest);
        if (m_sizes.size() >= kMaxSizes)
            m_sizes.clear();
        m_sizes.insert(std::move(key), size);
    }
    // Unchanged, the font is not written back at all.
    QFont font = m_fontProperty.read(m_target).value<QFont>();
    if (font.pixelSize() != size) {
        font.setPixelSize(size);
        m_fontProperty.write(m_target, font);
    }
}

void CFittedTextSizer::textChanged(const QString &text)
{
    fit(text);
}

// Another font fits again once its change is through: writing the font
// while its change is being handled would change it under the binding that
// is setting it.
void CFittedTextSizer::fontChanged(const QFont &font)
{
    if (m_refitQueued || atPixels(font, kReferencePixels) == m_font)
        return;
    m_refitQueued = true;
    QMetaObject::invokeMethod(this, &CFittedTextSizer::refit, Qt::QueuedConnection);
}

// A new box, new limits or another font: every size is found again.
void CFittedTextSizer::refit()
{
    m_refitQueued = false;
    if (!m_complete || !m_target || !m_fontProperty.isValid() || !m_textProperty.isValid())
        return;
    m_font = atPixels(m_fontProperty.read(m_target).value<QFont>(), kReferencePixels);
    m_evenDigits = digitsEven(m_font);
    m_sizes.clear();
    fit(m_textProperty.read(m_target).toString());
}
