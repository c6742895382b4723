#pragma once
// The warning sound's player comes from a plugin of the program's own
// ("plugins/libov_alertsound.so", see core/ProgramPlugins.h), loaded at the
// first alert that sounds: the media framework and its audio libraries then
// stay out of the program's start. The plugin knows the program only
// through this header.
#include <QObject>
#include <QUrl>

class IAlertSoundMaker
{
public:
    virtual ~IAlertSoundMaker() = default;
    // A media player (QMediaPlayer) of `source` that plays to the default
    // audio output, a child of `parent`.
    virtual QObject *makePlayer(const QUrl &source, QObject *parent) = 0;
    // Whether there is an audio output to play to.
    virtual bool hasAudioOutput() = 0;
};

#define IAlertSoundMaker_iid "com.orvane.ov.IAlertSoundMaker/1.0"
Q_DECLARE_INTERFACE(IAlertSoundMaker, IAlertSoundMaker_iid)
