/*
 * Runs IsDocumentFile over paths covering letter case, a trailing dot and space, forward slashes,
 * an executable, a document name hidden before another extension or in a folder, another scheme, a
 * device prefix and no extension.
 */
#include "tools/open_rules.h"

#include <gtest/gtest.h>

TEST(OpenRules, DocumentsByTheirTypeAndNothingElse) {
  const struct {
    const char* path;
    bool document;
  } cases[] = {
      {"C:\\Users\\me\\Report.DOCX", true},
      {"photo.jpeg .", true},
      {"D:/music/song.mp3", true},
      {"setup.exe", false},
      {"letter.pdf.lnk", false},
      {"C:\\docs.pdf\\run", false},
      {"ms-excel:ofe|u|https://x/a.xlsx", false},
      {"\\\\?\\C:\\a.pdf", false},
      {"README", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsDocumentFile(c.path), c.document);
  }
}
