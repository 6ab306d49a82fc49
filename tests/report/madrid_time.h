#pragma once
// The station's clock in Madrid while it lives: the clocks skip 02:00-03:00 on 2026-03-29 and
// repeat 02:00-03:00 on 2026-10-25.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

class MadridTime {
public:
    MadridTime() : before_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "Europe/Madrid");
        tzset();
    }
    ~MadridTime()
    {
        if (had_)
            qputenv("TZ", before_);
        else
            qunsetenv("TZ");
        tzset();
    }
    MadridTime(const MadridTime&) = delete;
    MadridTime& operator=(const MadridTime&) = delete;

private:
    QByteArray before_;
    bool had_;
};
