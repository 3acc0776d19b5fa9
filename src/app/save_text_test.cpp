#include "app/save_text.h"

#include <gtest/gtest.h>

TEST(SaveText, SvgGainsItsNamespaceAndEverythingElseIsHtml) {
  const std::string ns = std::string("<svg xmlns=\"") + kSvgNamespace + "\"";
  struct Case {
    const char* what;
    const char* text;
    const char* extension;
    std::string saved;
  } cases[] = {
      {"upper-case tag without namespace", "  <SVG width=\"4\"><rect/></SVG>\n", ".svg",
       ns + " width=\"4\"><rect/></SVG>"},
      {"plain tag", "<svg><circle/></svg>", ".svg", ns + "><circle/></svg>"},
      {"namespace already there (any case)", "<svg XMLNS=\"http://www.w3.org/2000/svg\"/>", ".svg",
       "<svg XMLNS=\"http://www.w3.org/2000/svg\"/>"},
      {"a page", "<html><body>hi</body></html>", ".html", "<html><body>hi</body></html>"},
      {"svg later in the text is a page", "<div><svg></svg></div>", ".html", "<div><svg></svg></div>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto prepared = PrepareSavedText(c.text);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->extension, c.extension);
    EXPECT_EQ(prepared->text, c.saved);
  }
  EXPECT_FALSE(PrepareSavedText(" \r\n\t ").has_value());
}
