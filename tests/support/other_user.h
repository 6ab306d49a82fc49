#pragma once
// Runs a piece of a test as an ordinary user. Tests here often run as root, for whom file and
// folder permissions do not apply; switching the effective user to "nobody" for a while makes
// them apply again. Without root the test already is an ordinary user and nothing is switched.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

class AsOrdinaryUser {
public:
    static constexpr uid_t kNobody = 65534;

    // The user the test files must belong to for the ordinary user to own them.
    static uid_t User() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

    AsOrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        switched_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        if (!switched_)
            ::setegid(0);
    }
    ~AsOrdinaryUser()
    {
        if (switched_) {
            ::seteuid(0);
            ::setegid(0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    // False when running as root and the switch was refused: permissions cannot be shown then.
    bool Effective() const { return switched_ || ::geteuid() != 0; }

private:
    bool switched_ = false;
};
