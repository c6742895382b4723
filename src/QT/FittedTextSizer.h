#pragma once
// The pixel size of a fitted text: the largest whole pixel size, from
// minimumPointSize up to maximumPointSize, at which every line of the
// target Text fits its width and all of them its height (what Text.Fit
// gives), worked out from the font's metrics instead of laying the text out
// at size after size. It follows the target's text, box and font from C++,
// so a value that changes ten times a second costs no script at all; a
// value shown before takes the size it had then, and where the font's
// digits all have one advance, so does a value that differs from one shown
// before only in its digits. GUI thread only.
#include <QFont>
#include <QHash>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqml.h>

class CFittedTextSizer : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(FittedTextSizer)
    // A Text (anything with "text" and "font" properties and their change
    // signals); its font's pixel size is the one thing written to it.
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(qreal minimumPointSize READ minimumPointSize WRITE setMinimumPointSize NOTIFY minimumPointSizeChanged)
    Q_PROPERTY(qreal maximumPointSize READ maximumPointSize WRITE setMaximumPointSize NOTIFY maximumPointSizeChanged)

public:
    explicit CFittedTextSizer(QObject *parent = nullptr);

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    qreal minimumPointSize() const { return m_minimumPointSize; }
    void setMinimumPointSize(qreal size);
    qreal maximumPointSize() const { return m_maximumPointSize; }
    void setMaximumPointSize(qreal size);

    // The size for a text in a box of width x height, from smallest to
    // largest pixels, the font's other attributes taken from font. Measures
    // every time; the cache is fit()'s.
    static int fittedPixelSize(const QString &text, QFont font, qreal width, qreal height, int smallest,
                               int largest);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void targetChanged();
    void minimumPointSizeChanged();
    void maximumPointSizeChanged();

private slots:
    void textChanged(const QString &text);
    void fontChanged(const QFont &font);
    void refit();

private:
    void connectTarget();
    void fit(const QString &text);
    QString sizeKey(const QString &text) const;
    void pixelLimits(int &smallest, int &largest) const;

    QPointer<QQuickItem> m_target;
    QMetaProperty m_fontProperty;
    QMetaProperty m_textProperty;
    qreal m_minimumPointSize = 10;
    qreal m_maximumPointSize = 300;
    bool m_complete = false;
    bool m_refitQueued = false;
    // The font the sizes were found for, at pixel size 100: a change in
    // anything but the pixel size finds every size again.
    QFont m_font;
    bool m_evenDigits = false;
    QHash<QString, int> m_sizes;
};
