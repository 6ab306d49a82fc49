/*
 * Wraps each event dispatch in a catch-all: an exception escaping a handler is logged with the
 * event type and the receiver's class and object name, and notify reports the event as not
 * handled.
 */
#include "console/console_application.h"

#include <QEvent>
#include <exception>

namespace console {

namespace {

QString ReceiverName(const QObject* receiver)
{
    if (receiver == nullptr)
        return QStringLiteral("(none)");
    const QString name = receiver->objectName();
    // Gives, for example, QPushButton "save", or the class name alone when the object has no name.
    return QString::fromLatin1(receiver->metaObject()->className()) +
           (name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name));
}

}  // namespace

ConsoleApplication::ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ConsoleApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        qCritical("Unhandled error in the handler of event %d for %s: %s", int(event->type()),
                  qUtf8Printable(ReceiverName(receiver)), error.what());
    } catch (...) {
        qCritical("Unhandled error of unknown type in the handler of event %d for %s", int(event->type()),
                  qUtf8Printable(ReceiverName(receiver)));
    }
    return false;
}

}  // namespace console
