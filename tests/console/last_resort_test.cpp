// The console's application object: an exception that escapes an event handler is logged and the
// event loop goes on, whichever way the event came (sent, posted, a click on a button).

#include "console/console_application.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace console;

// An exception that unwinds through a mouse click leaves Qt's bookkeeping of that press (the
// pointing device's event point, the button's guard pointer, their texts) never freed: Qt's
// memory, not the console's, and it happens only where a handler throws. LeakSanitizer is told
// to pass over those allocations in this test alone.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QEventPoint::QEventPoint\n"
           "leak:QMutableEventPoint::detach\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QArrayData::allocate\n";
}

namespace {

QStringList& Logged()
{
    static QStringList messages;
    return messages;
}

void Record(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg)
        Logged().append(text);
}

class Throwing : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("user event failed");
        if (e->type() == QEvent::User + 1)
            throw 42;
        return QObject::event(e);
    }
};

class LastResortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logged().clear();
        previous = qInstallMessageHandler(Record);
    }
    void TearDown() override { qInstallMessageHandler(previous); }
    QtMessageHandler previous = nullptr;
};

}  // namespace

TEST_F(LastResortTest, SentAndPostedEventsThatThrowAreLoggedAndDropped)
{
    Throwing target;
    target.setObjectName(QStringLiteral("destino"));
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
    ASSERT_EQ(Logged().size(), 1);
    EXPECT_TRUE(Logged()[0].contains(QStringLiteral("user event failed"))) << Logged()[0].toStdString();
    EXPECT_TRUE(Logged()[0].contains(QStringLiteral("destino")));

    QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
    bool after = false;
    QTimer::singleShot(0, [&] { after = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(after);  // the loop carried on
    ASSERT_EQ(Logged().size(), 2);
    EXPECT_TRUE(Logged()[1].contains(QStringLiteral("unknown type")));
}

TEST_F(LastResortTest, ClickOnAButtonWhoseHandlerThrowsLeavesTheWindowWorking)
{
    QPushButton button(QStringLiteral("Cargar"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw std::runtime_error("handler failed");
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(Logged().size(), 2);
    EXPECT_TRUE(button.isVisible());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ConsoleApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
