/*
 * Caches one QQmlComponent per URL for the current application engine, built synchronously with
 * that engine as parent; a different engine empties the cache.
 */
#include "ui/EngineComponent.h"

#include "core/GraphicsResolution.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QUrl>

Q_LOGGING_CATEGORY(lcEngineComponent, "ov.ui.component")

QQmlComponent *engineComponent(const QString &url, const char *what)
{
    static QPointer<QQmlEngine> engine;
    static QHash<QString, QQmlComponent *> components;
    if (!theAppEngine)
        return nullptr;
    if (engine != theAppEngine) {
        // The old engine owned its components.
        engine = theAppEngine;
        components.clear();
    }
    // operator[] inserts a null entry for a new URL. A component with errors stays cached, so it
    // is neither rebuilt nor reported again.
    QQmlComponent *&component = components[url];
    if (!component) {
        component = new QQmlComponent(theAppEngine, QUrl(url), QQmlComponent::PreferSynchronous, theAppEngine);
        if (component->isError())
            qCWarning(lcEngineComponent).noquote() << what << "does not load:" << component->errorString();
    }
    return component;
}
