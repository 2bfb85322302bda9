// A stand-in for a screen reader's bridge, for tests on platforms without one (offscreen). Qt
// hands its update handler only the events sent while a platform bridge is active, but every
// event reaches the loaded bridges: this one passes each on to the installed update handler,
// so a test catches what a screen reader would be told. Loaded through QT_PLUGIN_PATH.
#include <QAccessible>
#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>

namespace {

class HandlerBridge final : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override { }
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override
    {
        // The handler as installed now (reading it means putting it back).
        const QAccessible::UpdateHandler handler = QAccessible::installUpdateHandler(nullptr);
        QAccessible::installUpdateHandler(handler);
        if (handler)
            handler(event);
    }
};

}  // namespace

class HandlerBridgePlugin final : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QAccessibleBridgeFactoryInterface" FILE
                          "accessibility_bridge.json")
public:
    QAccessibleBridge* create(const QString&) override
    {
        // Qt deletes its bridges when the application object goes; a program that ends by a
        // signal (the start-up question's tests) never gets there, and the leak checker
        // would count the bridge against it.
        static QAccessibleBridge* made = nullptr;
        made = new HandlerBridge;
        return made;
    }
};

#include "accessibility_bridge.moc"
