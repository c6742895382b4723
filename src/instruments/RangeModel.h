#pragma once
// RangeModel (QQuickRangeModel1): a value within a range, optionally snapped
// to steps, with a second position scale mapped linearly onto the range that
// may run inverted. The dials' gauge and its tick-mark ring each hold one.
//
// The value and the position are kept raw (as last set or derived) and read
// back limited to the range and snapped; so a value that was out of range
// reads unchanged once the range covers it again. While the QML engine is
// still assigning bindings, value and position changes are only noted and
// announced once at completion.
//
// GUI thread only.
#include <QObject>
#include <QQmlParserStatus>

#include <memory>

class QQuickRangeModel1 : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(double minimumValue READ minimum WRITE setMinimum NOTIFY minimumChanged)
    Q_PROPERTY(double maximumValue READ maximum WRITE setMaximum NOTIFY maximumChanged)
    Q_PROPERTY(double stepSize READ stepSize WRITE setStepSize NOTIFY stepSizeChanged)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(double positionAtMinimum READ positionAtMinimum WRITE setPositionAtMinimum NOTIFY
                   positionAtMinimumChanged)
    Q_PROPERTY(double positionAtMaximum READ positionAtMaximum WRITE setPositionAtMaximum NOTIFY
                   positionAtMaximumChanged)
    Q_PROPERTY(bool inverted READ inverted WRITE setInverted NOTIFY invertedChanged)

public:
    explicit QQuickRangeModel1(QObject *parent = nullptr);
    ~QQuickRangeModel1() override;

    double value() const;
    double minimum() const;
    double maximum() const;
    double stepSize() const;
    double position() const;
    double positionAtMinimum() const;
    double positionAtMaximum() const;
    bool inverted() const;

    void setMinimum(double min);
    void setMaximum(double max);
    void setRange(double min, double max);
    void setStepSize(double stepSize);
    void setPositionAtMinimum(double min);
    void setPositionAtMaximum(double max);
    void setPositionRange(double min, double max);
    void setInverted(bool inverted);

    Q_INVOKABLE double valueForPosition(double position) const;
    Q_INVOKABLE double positionForValue(double value) const;

    void classBegin() override {}
    void componentComplete() override;

public Q_SLOTS:
    void toMinimum();
    void toMaximum();
    void setValue(double value);
    void setPosition(double position);
    void increaseSingleStep();
    void decreaseSingleStep();

Q_SIGNALS:
    void valueChanged(double value);
    void minimumChanged(double min);
    void maximumChanged(double max);
    void stepSizeChanged(double stepSize);
    void positionChanged(double position);
    void positionAtMinimumChanged(double min);
    void positionAtMaximumChanged(double max);
    void invertedChanged(bool inverted);

private:
    struct State;
    void announce(double oldValue, double oldPosition);
    std::unique_ptr<State> d;
};
