#pragma once
// A journal file read through a connection of its own, as another program reads it: it sees
// what was committed, nothing else.

#include "support/qt_print.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <gtest/gtest.h>

#include <ostream>


class JournalReader {
public:
    explicit JournalReader(const QString& path) : name_(QStringLiteral("journal-reader-%1").arg(next()++))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~JournalReader()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    // Runs a statement; false (with the error added to the test's failures unless `mayFail`).
    bool Exec(const QString& sql, bool mayFail = false)
    {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        const bool done = query.exec(sql);
        if (!done && !mayFail)
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return done;
    }

    // Each row of a query, its columns joined by "|" (a null column as "-").
    QStringList Rows(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        QStringList rows;
        if (!query.exec(sql)) {
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
            return rows;
        }
        while (query.next()) {
            QStringList cells;
            for (int c = 0; c < query.record().count(); ++c)
                cells << (query.isNull(c) ? QStringLiteral("-") : query.value(c).toString());
            rows << cells.join(u'|');
        }
        return rows;
    }

    // The first column of the first row; an invalid value when there is none.
    QVariant Value(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }

private:
    static int& next()
    {
        static int n = 0;
        return n;
    }
    QString name_;
};
