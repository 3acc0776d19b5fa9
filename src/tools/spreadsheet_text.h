// The text of an Excel workbook (.xlsx) for the brain: every sheet in the
// workbook's order, one row a line, cells apart by tabs, shared strings put in
// their cells, numbers as stored, dates and times written out. Task thread
// (any thread: no shared state).
#pragma once

#include <string>

#include "base/result.h"
#include "base/zip.h"

// Fails when the archive holds no worksheet it can read.
Result<std::string> SpreadsheetText(ZipReader& zip);
