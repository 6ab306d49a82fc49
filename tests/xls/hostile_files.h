#pragma once
// Files made to make a workbook reader build far more than they hold: each small on disk and,
// read without bounds, gigabytes in memory or seconds of work. Made at test time (some inflate
// to tens of megabytes) for the limits test and for the bench that measures them.

#include <QByteArray>
#include <QString>
#include <vector>

namespace xls_test {

struct HostileFile {
    const char* name;     // a file name, with the extension its format has
    const char* what;     // what it does, for the reports
    const char* refusal;  // part of the reader's message refusing it
    bool large = false;   // tens of megabytes to make and inflate
};

std::vector<HostileFile> HostileFiles();
// The bytes of the file of that name.
QByteArray MakeHostileFile(const HostileFile& file);

}  // namespace xls_test
