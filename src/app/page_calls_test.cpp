/*
 * Checks the script texts that page_calls builds for calls into the page. It covers how PageString
 * quotes a text, that setting values stay one string literal whatever they hold, and the exact
 * text of each page call. Each test walks a table of cases under SCOPED_TRACE, so a failure names
 * its case. The setting-value test reads arguments back with Json::Parse, so the quoting must also
 * be valid JSON string syntax.
 */
#include "app/page_calls.h"

#include <gtest/gtest.h>

TEST(PageCalls, PageStringsEscapeOnlyWhatEndsOrBreaksAScriptString) {
  struct Case {
    const char* what;
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain", "hello", R"("hello")"},
      {"empty", "", R"("")"},
      {"backslash", R"(C:\temp\a.txt)", R"("C:\\temp\\a.txt")"},
      {"double quote", R"(say "hi")", R"("say \"hi\"")"},
      {"CR LF is one break", "a\r\nb", R"("a\nb")"},
      {"lone CR", "a\rb", R"("a\nb")"},
      {"lone LF", "a\nb", R"("a\nb")"},
      {"LF CR is two breaks", "a\n\rb", R"("a\n\nb")"},
      {"CR at the end", "a\r", R"("a\n")"},
      {"line separator", "a\xE2\x80\xA8" "b", R"("a\nb")"},
      {"paragraph separator", "a\xE2\x80\xA9" "b", R"("a\nb")"},
      {"TAB", "a\tb", R"("a\tb")"},
      {"single quote stays", "it's", R"("it's")"},
      {"non-ASCII untouched", "Grüße — 你好 \xE2\x80\xA6", "\"Grüße — 你好 \xE2\x80\xA6\""},
      {"other E2 80 characters untouched", "\xE2\x80\x94", "\"\xE2\x80\x94\""},
      {"a cut-off sequence at the end is replaced", "a\xE2\x80", "\"a\xEF\xBF\xBD\""},
      {"control characters", std::string("a\x01\x1b", 3) + std::string(1, '\0'), R"("a\u0001\u001b\u0000")"},
      {"script end tag is not special", "</script>", R"("</script>")"},
  };
  // The control-character case appends its NUL with std::string(1, '\0') because a string literal
  // would end at that byte, so the table also checks that PageString goes by length, not by a
  // terminator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected texts include the surrounding double quotes, so PageString returns a complete
    // literal, not only the escaped inside.
    EXPECT_EQ(PageString(c.text), c.quoted);
  }
}

// Each value is cut back out of the built call and parsed. If escaping let the value end its
// string early, the slice would either fail to parse or differ from the value.
TEST(PageCalls, TextsFromTheSettingsNeverLeaveTheirString) {
  // Values a hand-edited config.json may hold; each must arrive as the one
  // string it is, whatever it contains.
  const std::string hostile[] = {"x'); alert(1); ('", "\\'; alert(1); //", "\\\"; alert(1); //",
                                 "</script><script>alert(1)</script>"};
  for (const std::string& value : hostile) {
    SCOPED_TRACE(value);
    const std::string call = ReasonSelectValueCall(value);
    const std::string head = R"(V("reasonSelect").value = )";
    // ASSERT stops this case when the shape is off, so the substr below never runs on a call
    // shorter than the head plus ";".
    ASSERT_TRUE(call.starts_with(head) && call.ends_with(";")) << call;
    // The argument is what lies between the head and the final ";", for example "\"x'); alert(1);
    // ('\"" for the first value.
    const Result<Json> argument = Json::Parse(call.substr(head.size(), call.size() - head.size() - 1));
    ASSERT_TRUE(argument.ok()) << call;
    EXPECT_EQ(argument->AsString(), value) << call;

    const std::string message = AddMessageCall(value, "text");
    // The number 11 is the length of `addMessage(` and 9 is the length of `,"text");`, so the
    // slice is exactly the first argument, the message kind built from the hostile value.
    const Result<Json> kind = Json::Parse(message.substr(11, message.size() - 11 - 9));
    ASSERT_TRUE(kind.ok()) << message;
    EXPECT_EQ(kind->AsString(), value) << message;
  }
}

// These cases fix the exact call texts the page expects. SetPhaseCall appends "...", so "" gives
// "...". MediaCall turns backslashes into slashes. ReasonSelectAfterLoadCall trims and lowercases,
// with "" giving "off". ShowModelLoadingCall(false) leaves out its second argument.
// SetModelListCall passes its JSON text as one quoted string.
TEST(PageCalls, CallTextsFollowThePageContract) {
  struct Case {
    std::string made;
    std::string expected;
  } cases[] = {
      {SetPhaseCall("thinking"), R"(setPhase("thinking...");)"},
      {SetPhaseCall(""), R"(setPhase("...");)"},
      {AddMessageCall("talk", "Hallo"), R"(addMessage("talk","Hallo");)"},
      {AddMessageCall("talk", "Hallo", "Hello"), R"(addMessage("talk","Hallo","Hello");)"},
      {NoteCall("a \"b\""), R"(addMessage("message","a \"b\"");)"},
      {MediaCall(R"(C:\out\pic.png)"), R"(addMessage("media","C:/out/pic.png");)"},
      {TaskEndedCall(true, false, true, false), "setSendBusy(false, true, false, true, false); textInput.focus();"},
      {ReasonSelectAfterLoadCall("  High "), R"(var ts=document.getElementById("reasonSelect"); if(ts){ts.value="high";})"},
      {ReasonSelectAfterLoadCall(""), R"(var ts=document.getElementById("reasonSelect"); if(ts){ts.value="off";})"},
      {ReasonSelectValueCall("a'b"), R"(V("reasonSelect").value = "a'b";)"},
      {LoadChatCall(Json::Parse(R"([{"role":"user","content":"x"}])").value()),
       R"(loadChat([{"role":"user","content":"x"}]);)"},
      {ShowChatsCall(Json::MakeArray(), "c1"), R"(showChats([], "c1");)"},
      {ShowModelLoadingCall(true, "Skills"), R"(showModelLoading(true,"Skills");)"},
      {ShowModelLoadingCall(false), "showModelLoading(false);"},
      {SetModelListCall(R"({"a":1})", 2), R"(setModelList("{\"a\":1}",2);)"},
      {ShowAskCall("T", "M", "Y", "N", ""), R"(showAsk("T","M","Y","N","");)"},
      {ShowUpdateCall("1.2", "notes", "https://x"), R"(showUpdate("1.2","notes","https://x");)"},
  };
  for (const Case& c : cases) {
    // The expected text is used as the trace label because it already shows which call is being
    // checked.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.made, c.expected);
  }
}
