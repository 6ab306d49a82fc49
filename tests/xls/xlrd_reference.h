#pragma once
// What other programs make of workbooks: Debian's python3 with xlwt writes test workbooks and
// xlrd reads them (and ours) back; tests compare the module's reading with xlrd's.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace xls_test {

// Runs /usr/bin/python3 with a script from this folder; fails the test (throws) when it fails.
QByteArray RunPython(const QString& script, const QStringList& arguments);

// xlrd's reading of a workbook: {"datemode", "sheets": [{"name", "cells": [[row, col, type,
// value]...], "widths": [256 values in 1/256 of a character]}]}.
QJsonObject XlrdView(const QString& path);

// Checks that the module reads every worksheet of the file as xlrd does: names, every cell's
// type and value (and no cell xlrd does not see), every column's width.
void ExpectReadsAsXlrd(const QString& path);

}  // namespace xls_test
