// The warning sound's player (AlertSound.h), with Qt Multimedia.
#include "input/AlertSound.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

class AlertSoundMaker : public QObject, public IAlertSoundMaker
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IAlertSoundMaker_iid)
    Q_INTERFACES(IAlertSoundMaker)
public:
    QObject *makePlayer(const QUrl &source, QObject *parent) override
    {
        // The FFmpeg back end decodes the MP3 without a system media framework.
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        auto *player = new QMediaPlayer(parent);
        player->setAudioOutput(new QAudioOutput(player));
        player->setSource(source);
        return player;
    }
    bool hasAudioOutput() override { return !QMediaDevices::audioOutputs().isEmpty(); }
};

#include "AlertSoundPlugin.moc"
