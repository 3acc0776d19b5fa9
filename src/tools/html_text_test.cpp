/*
 * Checks HtmlToText and XmlToText against inline markup whose expected text is written out
 * exactly, and against a manual page read from the host's documentation. The table runs each case
 * under a trace of its input, so a failure names the markup that caused it. The page test looks
 * only for phrases in order and for leftovers that must be gone, so it does not fix the whole
 * output.
 */
#include "tools/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"

namespace {

// The cases cover dropped elements (scripts, styles, navigation, page header and footer, noscript,
// svg), a style left open that swallows the rest, entities in any case and number form, an escaped
// entity decoded once, a numeric entity too large for Unicode becoming U+FFFD, a comment holding
// ">" and a bare "<" that is no tag.
TEST(HtmlToText, KeepsReadableTextOnOneLine) {
  const struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"<p>a</p><script>x<y</script><p>b &amp; c</p>", "a b & c"},
      {"<p>kept</p><style>p{}</style>also<style>body{color:red} and the rest", "kept also"},
      {"<SCRIPT type=x>var a='<p>';</SCRIPT>Text", "Text"},
      {"<header><h1>Site</h1></header><main><h1>Title</h1><p>Body</p></main><footer>(c) us</footer>",
       "Title Body"},
      {"<nav><a href=/>Home</a></nav><head><title>T</title></head><p>P</p>", "T P"},  // "<head" is not "<header"
      {"<div role=\"navigation\"><div>menu</div><div>more</div></div><div>content</div>", "content"},
      {"<noscript>enable scripts</noscript><svg><text>icon</text></svg>ok", "ok"},
      {"<b>bo</b>ld and <a href=\"x\">a link</a>.", "bold and a link."},
      {"one<br>two<li>three</li>", "one two three"},
      {"  spaced \t\r\n\n out  ", "spaced out"},
      {"&NBSP;&lt;tag&GT; &quot;q&quot; &#39;s&#39; &#x3C;&#60;", "<tag> \"q\" 's' <<"},
      {"&amp;lt; stays escaped once", "&lt; stays escaped once"},
      {"&#8212; &mdash; &hellip; &rsquo;", "\u2014 \u2014 \u2026 \u2019"},
      {"AT&T &unknown; & &#xZZ; &#99999999;", "AT&T &unknown; & &#xZZ; \uFFFD"},
      {"a <!-- <p>hidden > still</p> --> b", "a b"},
      {"3 < 4 and more", "3 < 4 and more"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(HtmlToText(c.in), c.out);
  }
}

// Adjacent <t> elements come out joined by one space, the declaration is dropped, a numeric entity
// becomes UTF-8, and a leading space kept by xml:space does not double the separator.
TEST(XmlToText, KeepsNeighbouringElementsApart) {
  EXPECT_EQ(XmlToText("<?xml version=\"1.0\"?><sst><si><t>Name</t></si><si><t>Caf&#233;</t></si></sst>"),
            "Name Caf\u00e9");
  EXPECT_EQ(XmlToText("<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> world</w:t></w:r></w:p>"),
            "Hello world");
}

// A real manual page as Debian ships it (Sphinx output: scripts, navigation
// bars, entities, inline code spans).
TEST(HtmlToText, ReadsARealManualPage) {
  // AGENT_HOST_ROOT is pasted before the literal, so it must expand to a string literal naming the
  // host's file tree.
  const std::string path = AGENT_HOST_ROOT "/usr/share/doc/debian-policy/policy.html/ch-binary.html";
  const Result<std::string> html = ReadFileBytes(path);
  ASSERT_TRUE(html.ok()) << html.error() << " (scripts/setup installs debian-policy)";
  const std::string text = HtmlToText(*html);

  // Headings and paragraphs, in the page's order, inline markup joined.
  const std::string in_order[] = {
      "3. Binary packages \u2014 Debian Policy Manual v4.6.2.0",
      "3. Binary packages",
      "The Debian distribution is based on the Debian package management system, called dpkg. Thus, all "
      "packages in the Debian distribution must be provided in the .deb file format.",
      "that lists the package\u2019s configuration files (described in Configuration files).",
      "3.1. The package name",
      "3.2. The version of a package",
      "3.3. The maintainer of a package",
      "Debian QA Group <packages@qa.debian.org>",
  };
  // Each search starts just past the previous match, so the parts must appear in this order
  // without overlapping.
  size_t at = 0;
  for (const std::string& part : in_order) {
    SCOPED_TRACE(part);
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << text.substr(0, 2000);
    at = found + part.size();
  }
  // Scripts, navigation bars and markup are gone; whitespace is single spaces.
  for (const std::string gone : {"documentation_options", "getElementById", "Navigation", "accesskey", "previous |",
                                  "<span", "&#", "&lt;", "  ", "\n", "\t"}) {
    SCOPED_TRACE(gone);
    EXPECT_EQ(text.find(gone), std::string::npos);
  }
  // front() and back() are safe because the loop above found text; a first character of '3' shows
  // that nothing, not even a space, comes before the page title.
  EXPECT_EQ(text.front(), '3');
  EXPECT_NE(text.back(), ' ');
}

}  // namespace
