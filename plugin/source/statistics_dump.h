// The statistics dump: the period's figures and lists written regularly into a file of the
// configuration syntax, and read back at start when the file is from the same day, so that a
// restart within the day loses nothing.
#pragma once

namespace mdxzaf {

// Writes the dump when StatDumpInterval seconds have passed since the last one (`forced`: at
// once, marked as written at an orderly shut-down). The file is replaced whole or not at all.
void DumpReportData(bool forced);
// Restores the figures and lists of a dump of the same day; a dump of another day, without its
// times, or unreadable is deleted.
void ReadReportData();

}  // namespace mdxzaf
