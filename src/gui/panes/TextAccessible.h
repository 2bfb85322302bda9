// What assistive technology reads of a text view of ours: the text with LF breaks, the caret
// and the selection in UTF-16 offsets. A view gives the conversions through its own line
// index (so that no call counts through the text); the rest is shared here.
#pragma once

#include <QAccessibleWidget>

class TextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextAccessible(QWidget* view);

    // Makes every View answer through an Accessible; once per process. Interfaces are looked
    // up from the most derived class on, so ours answers before any factory for a base class.
    template <class View, class Accessible>
    static void installFor()
    {
        static const bool installed = [] {
            QAccessible::installFactory(&factory<View, Accessible>);
            return true;
        }();
        Q_UNUSED(installed);
    }

    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::State state() const override;

    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    QString text(QAccessible::Text t) const override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

protected:
    template <class View, class Accessible>
    static QAccessibleInterface* factory(const QString& className, QObject* object)
    {
        // The name first: the web engine asks for objects it has not finished making (or
        // has begun to destroy), which must not be touched.
        if (className == QLatin1String(View::staticMetaObject.className()) && object
            && object->isWidgetType())
            return new Accessible(static_cast<View*>(object));
        return nullptr;
    }

    // Whether the text can be changed through the view (read when asked).
    virtual bool isReadOnly() const = 0;
};
