// The language server, method by method, and the robustness cases: bad
// messages, unknown methods, positions out of range, a large document, and
// the process itself with broken framing and a client that goes away.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"
#include "lsp/LanguageServer.h"
#include "lsp/SourceDocument.h"

namespace {

using nlohmann::json;
using rulekit::LanguageServer;

// Drives the language server in process by handing it JSON-RPC messages and checking the JSON it
// appends to an output vector; the last two tests start the real executable and talk to it through
// pipes. The fixture initializes a server and opens one document, and its helpers build requests,
// notifications and positions for that document. Diagnostics are not answers to a request: they
// come out of PublishDue, to which the tests pass a time instead of sleeping. Lines and characters
// in requests count from 0, so most expected numbers are offsets into this source text, and
// changing a line of it shifts them.
const char kSource[] =
    "reserved Flags = 3\n"
    "reserved list Id = 1\n"
    "# Fast adapters: 10 Gbit/s and more.\n"
    "rule Fast = Flags >= 10000\n"
    "rule 7 Either value 5 = Fast || Id matches [1:2:3:4]\n"
    "rule Odd = (Flags & 0x10) || Fast\n";

// A server with one document open, its diagnostics due at once.
class ServerTest : public ::testing::Test {
 protected:
  // Initialize has to come first, as a server that has not had it answers requests with -32002.
  // GoogleTest builds a new fixture for each test, so documents, ids and a shutdown do not carry
  // over from one test to the next.
  void SetUp() override {
    Ask("initialize", {{"capabilities", json::object()}});
    Open(m_uri, kSource);
  }

  // Returns the whole response, so a caller picks "result" or "error" itself. The id is raised
  // before each use, and exactly one message is expected back, since a request must be answered
  // once even when it fails.
  json Ask(const std::string& method, const json& params) {
    std::vector<json> out;
    m_server.Handle({{"jsonrpc", "2.0"}, {"id", ++m_id}, {"method", method}, {"params", params}},
                    &out);
    // This has to be EXPECT, as ASSERT returns without a value and does not compile in a function
    // that returns json. The next line therefore guards the index itself and gives a null json
    // when nothing came.
    EXPECT_EQ(out.size(), 1u) << method;
    return out.empty() ? json() : out[0];
  }
  // Without an "id" the message is a notification, which gets no response. What the server writes
  // all the same is handed back, and no count is checked here.
  std::vector<json> Tell(const std::string& method, const json& params) {
    std::vector<json> out;
    m_server.Handle({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}, &out);
    return out;
  }
  // Also used on a URI that is already open: the new text then takes the place of the old one,
  // though the version stays 1.
  void Open(const std::string& uri, const std::string& text) {
    Tell("textDocument/didOpen",
         {{"textDocument",
           {{"uri", uri}, {"languageId", "rules"}, {"version", 1}, {"text", text}}}});
  }
  // Asks what is due one second from now, which puts the debounce in the past without waiting; a
  // debounce longer than a second would break this. It expects one published message, so a test
  // with several documents due calls PublishDue itself and sorts the messages by URI.
  json Diagnostics() {
    std::vector<json> out;
    m_server.PublishDue(LanguageServer::Clock::now() + std::chrono::seconds(1), &out);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? json() : out[0]["params"]["diagnostics"];
  }
  // The code actions offered at the start of `line`.
  json QuickFixes(int line) {
    // The range is empty and sits at character 0, while the expression to be fixed may start
    // further right, at character 9 in the formatting test. The tests thus rely on actions being
    // offered for the line and not just under the cursor.
    return Ask("textDocument/codeAction",
               {{"textDocument", {{"uri", m_uri}}},
                {"range",
                 {{"start", {{"line", line}, {"character", 0}}},
                  {"end", {{"line", line}, {"character", 0}}}}},
                {"context", {{"diagnostics", json::array()}}}})["result"];
  }
  // Gives the params shared by hover, definition, references, rename and the like. Tests that need
  // more take a copy and add "context" or "newName", or put another URI in it.
  json At(int line, int character) {
    return {{"textDocument", {{"uri", m_uri}}},
            {"position", {{"line", line}, {"character", character}}}};
  }

  LanguageServer m_server;
  // The text reaches the server through didOpen, so no file has to exist at this path. Tests that
  // involve a lock file use a TempDir and their own URI instead.
  std::string m_uri = "file:///nowhere/rules.rules";
  int m_id = 0;
};

TEST_F(ServerTest, DiagnosticsComeAfterTheDebounceWithRangesCodesAndNotes) {
  std::vector<json> early;
  // The time passed is that of the call, moments after SetUp opened the document, so the debounce
  // has not run out yet.
  m_server.PublishDue(LanguageServer::Clock::now(), &early);
  EXPECT_TRUE(early.empty()) << "not before the debounce";
  const json diagnostics = Diagnostics();
  ASSERT_EQ(diagnostics.size(), 1u) << diagnostics;
  EXPECT_EQ(diagnostics[0]["code"], "-Wor-operand");
  EXPECT_EQ(diagnostics[0]["severity"], 2);
  EXPECT_EQ(diagnostics[0]["range"],
            json::parse(
                R"({"start": {"line": 5, "character": 11}, "end": {"line": 5, "character": 25}})"));

  // An incremental change: 'Fast' defined twice, an error with its note.
  Tell("textDocument/didChange",
       {{"textDocument", {{"uri", m_uri}, {"version", 2}}},
        {"contentChanges", json::array({{{"range",
                                          {{"start", {{"line", 5}, {"character", 5}}},
                                           {"end", {{"line", 5}, {"character", 8}}}}},
                                         {"text", "Fast"}}})}});
  const json changed = Diagnostics();
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed[0]["message"], "'Fast' is defined twice");
  EXPECT_EQ(changed[0]["severity"], 1);
  EXPECT_EQ(changed[0]["relatedInformation"][0]["location"]["range"]["start"],
            json::parse(R"({"line": 3, "character": 5})"));
}

TEST_F(ServerTest, HoversSayWhatRulesValuesAndOperatorsAre) {
  // Character 6 is inside the name, which spans 5 to 9, so a hover works from the middle of a
  // word. The comment line above the rule is expected in the text as its description.
  const std::string fast = Ask("textDocument/hover", At(3, 6))["result"]["contents"]["value"];
  EXPECT_NE(fast.find("- kind: condition"), std::string::npos) << fast;
  EXPECT_NE(fast.find("worst case: 2 steps"), std::string::npos) << fast;
  EXPECT_NE(fast.find("Fast adapters: 10 Gbit/s and more."), std::string::npos) << fast;
  const std::string either = Ask("textDocument/hover", At(4, 9))["result"]["contents"]["value"];
  EXPECT_NE(either.find("- id: 7"), std::string::npos) << either;
  EXPECT_NE(either.find("- stored value: 5"), std::string::npos) << either;
  // The four lines are matched as one string, so their order counts as well as their values.
  const std::string id = Ask("textDocument/hover", At(1, 15))["result"]["contents"]["value"];
  EXPECT_NE(id.find("- id: 1\n- index: 0\n- tag: 0\n- kind: list"), std::string::npos) << id;
  // Character 30 is the second bar of "||", which spans 29 to 31. The text is compared whole, so
  // any change of wording in the server shows here.
  const std::string lazy = Ask("textDocument/hover", At(4, 30))["result"]["contents"]["value"];
  EXPECT_EQ(lazy,
            "`||`: or-lazy (opcode 280)\n\n1 when the left side is exactly 1, else the right side "
            "(evaluated only then)");
  EXPECT_TRUE(Ask("textDocument/hover", At(2, 3))["result"].is_null()) << "a comment";
}

// A statement that does not parse hides nothing of the others: their
// warnings are published beside its error, and hovers, definitions and
// symbols work from what parsed.
TEST_F(ServerTest, ABrokenStatementHidesNothingOfTheOthers) {
  // Takes the diagnostics of the text that SetUp opened, so that the next call reports on the new
  // text.
  Diagnostics();
  Open(m_uri,
       "reserved Flags = 3\n"
       "rule Fast = Flags >= 10000\n"
       "rule Broken = (Fast +\n"
       "rule Odd = (Flags & 0x10) || Fast\n");
  const json diagnostics = Diagnostics();
  std::vector<std::string> said;
  for (const json& d : diagnostics) said.push_back(d.value("code", "error"));
  EXPECT_EQ(said, (std::vector<std::string>{"error", "-Wor-operand"})) << diagnostics;
  const std::string fast = Ask("textDocument/hover", At(3, 30))["result"]["contents"]["value"];
  EXPECT_NE(fast.find("- kind: condition"), std::string::npos) << fast;
  EXPECT_EQ(Ask("textDocument/definition", At(3, 30))["result"]["range"]["start"],
            json::parse(R"({"line": 1, "character": 5})"));
  const json symbols =
      Ask("textDocument/documentSymbol", {{"textDocument", {{"uri", m_uri}}}})["result"];
  EXPECT_EQ(symbols.size(), 3u) << symbols;  // Fast, Odd and Flags
}

TEST_F(ServerTest, NavigationSymbolsAndCompletion) {
  EXPECT_EQ(Ask("textDocument/definition", At(4, 25))["result"]["range"]["start"],
            json::parse(R"({"line": 3, "character": 5})"));
  json params = At(3, 6);
  params["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(Ask("textDocument/references", params)["result"].size(), 3u);
  params["context"] = {{"includeDeclaration", false}};
  EXPECT_EQ(Ask("textDocument/references", params)["result"].size(), 2u);

  const json symbols =
      Ask("textDocument/documentSymbol", {{"textDocument", {{"uri", m_uri}}}})["result"];
  std::vector<std::string> names;
  for (const json& symbol : symbols) names.push_back(symbol["name"]);
  // Rules come first in the order of the source, then the reserved values, although the source
  // declares those at the top.
  EXPECT_EQ(names, (std::vector<std::string>{"Fast", "Either", "Odd", "Flags", "Id"}));
  Open("file:///nowhere/other.rules", "rule Faster = 1\n");
  // The lower-case query finds Fast in the first document and Faster in the second, so the search
  // ignores case, accepts part of a name and covers all open documents.
  EXPECT_EQ(Ask("workspace/symbol", {{"query", "fast"}})["result"].size(), 2u);

  std::vector<std::string> labels;
  const json completion = Ask("textDocument/completion", At(5, 0));
  for (const json& item : completion["result"]["items"]) labels.push_back(item["label"]);
  EXPECT_FALSE(labels.empty()) << completion;
  // A sample of each sort of completion: a rule, a reserved value, keywords and operators. Other
  // labels may come along without failing the test.
  for (const char* expected : {"Fast", "Flags", "rule", "matches", "||", "!"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
  }
}

// A declared domain shows where its value is hovered, and its set's members
// come with the completions.
TEST_F(ServerTest, HoversAndCompletionsKnowTheDeclaredDomains) {
  Open(m_uri,
       "reserved Speed = 2 in {100, 1000, 10000} or unanswered\n"
       "rule Fast = Speed >= 10000\n");
  const std::string hover = Ask("textDocument/hover", At(1, 13))["result"]["contents"]["value"];
  EXPECT_NE(hover.find("hosts answer: `in {100, 1000, 10000} or unanswered`"), std::string::npos)
      << hover;
  std::vector<std::string> members;
  // Character 21 is where the right side of "Speed >= 10000" begins, and there the members of the
  // set declared for Speed are offered.
  const json completion = Ask("textDocument/completion", At(1, 21));
  for (const json& item : completion["result"]["items"]) {
    // Completions hold names, keywords and operators too, so the members are picked out by their
    // detail text. An item without a detail gives an empty string and is passed over.
    if (item.value("detail", std::string()) == "a value that hosts answer for Speed")
      members.push_back(item["label"]);
  }
  EXPECT_EQ(members, (std::vector<std::string>{"100", "1000", "10000"}));
  // The same rule without a declared domain: the hover must then leave the line out altogether.
  Open(m_uri, "reserved Speed = 2\nrule Fast = Speed >= 10000\n");
  const std::string plain = Ask("textDocument/hover", At(1, 13))["result"]["contents"]["value"];
  EXPECT_EQ(plain.find("hosts answer"), std::string::npos) << plain;
}

TEST_F(ServerTest, RenameKeepsTheIdInTheLockFile) {
  TempDir dir;
  const std::string path = dir.Path("lock.rules");
  // The stream is a temporary, closed at the end of this statement, so the lines are on disk
  // before the server looks for the lock. The lock shares the source's name, lock.ids beside
  // lock.rules.
  std::ofstream(dir.Path("lock.ids")) << "Fast 1000\nOdd 1001\n";
  const std::string uri = rulekit::UriOfPath(path);
  Open(uri, kSource);
  // Starts from a use of Fast in the last rule, not from its definition; all three places must
  // still be edited.
  json params = At(5, 30);
  params["textDocument"]["uri"] = uri;
  params["newName"] = "Quick";
  const json changes = Ask("textDocument/rename", params)["result"]["changes"];
  EXPECT_EQ(changes[uri].size(), 3u) << changes;
  // One edit covers characters 0 to 4 of the lock's first line, the name alone. The 1000 after it
  // stays, so the renamed rule keeps its id.
  const json lock = changes[rulekit::UriOfPath(dir.Path("lock.ids"))];
  ASSERT_EQ(lock.size(), 1u) << changes;
  EXPECT_EQ(lock[0]["newText"], "Quick");
  EXPECT_EQ(
      lock[0]["range"],
      json::parse(R"({"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 4}})"));
  params["newName"] = "Odd";
  EXPECT_EQ(Ask("textDocument/rename", params)["error"]["code"], -32602)
      << "a name defined already";
  // A name with a space in it, or with a control character, could not be read back as one name, so
  // the request fails as invalid params and yields no edits.
  for (const char* unwritable : {"two words", "end\x1aof-file"}) {
    params["newName"] = unwritable;
    EXPECT_EQ(Ask("textDocument/rename", params)["error"]["code"], -32602) << unwritable;
  }
}

TEST_F(ServerTest, FormattingTokensAndFixes) {
  Open(m_uri, "rule   A=1+2\nrule B = (A & 0x10) || A\n");
  const json edits = Ask("textDocument/formatting", {{"textDocument", {{"uri", m_uri}}}})["result"];
  ASSERT_EQ(edits.size(), 1u);
  // One edit carries the text of both lines, including the second, which was well formed already.
  EXPECT_EQ(edits[0]["newText"], "rule A = 1 + 2\nrule B = (A & 0x10) || A\n");

  // rule(keyword) A(function) =... : the first tokens, relative.
  const json data = Ask("textDocument/semanticTokens/full",
                        {{"textDocument", {{"uri", m_uri}}}})["result"]["data"];
  // Five numbers for each token: line delta, start delta, length, type, modifiers. "rule" is 0, 0,
  // 4, 4, 0 and "A" is 0, 7, 1, 0, 0. The 7 counts the three spaces of the unformatted source: the
  // formatting request answers with edits but leaves the server's text as it is.
  EXPECT_EQ(std::vector<int>(data.begin(), data.begin() + 10),
            (std::vector<int>{0, 0, 4, 4, 0, 0, 7, 1, 0, 0}));

  const json actions = QuickFixes(1);
  ASSERT_EQ(actions.size(), 1u) << actions;
  EXPECT_EQ(actions[0]["title"], "insert ' != 0'");
  // In "rule B = (A & 0x10) || A" the parenthesis closes at character 18, so the insertion goes in
  // at 19 and gives "(A & 0x10) != 0 || A".
  EXPECT_EQ(actions[0]["edit"]["changes"][m_uri][0]["range"]["start"],
            json::parse(R"({"line": 1, "character": 19})"));

  // A fix of three edits is one action: applied in part, it would not parse.
  Open(m_uri, "reserved list Id = 1\nrule A = Id not matches [1:2:3:4]\n");
  const json negated = QuickFixes(1);
  ASSERT_EQ(negated.size(), 1u) << negated;
  EXPECT_EQ(negated[0]["title"], "insert '!(', remove 'not ', insert ')'");
  EXPECT_EQ(negated[0]["edit"]["changes"][m_uri].size(), 3u);
}

// The tokens decoded as an editor decodes them, each start relative to the
// previous token's line, and to its start only on the same line, then read
// back from the source's lines: every word of the source, with its type.
TEST_F(ServerTest, SemanticTokensDecodeToTheSourcesWords) {
  // The comment line and the indented last line are there for the decoding: the one is a single
  // token with spaces in it, the other starts at character 2 after a change of line.
  const std::vector<std::string> source = {"reserved Flags = 3", "# the flags",
                                           "rule Fast = Flags >= 0x10 ||", "  Flags > 2"};
  std::string text;
  for (const std::string& line : source) text += line + "\n";
  Open(m_uri, text);
  // Token types are indexes into the legend of the initialize answer, so the names are looked up
  // there and not assumed.
  const json legend =
      Ask("initialize",
          {{"capabilities", json::object()}})["result"]["capabilities"]["semanticTokensProvider"]
                                             ["legend"]["tokenTypes"];
  const json data = Ask("textDocument/semanticTokens/full",
                        {{"textDocument", {{"uri", m_uri}}}})["result"]["data"];
  // Stops the test if the last group is incomplete, as the loop reads up to four places beyond i.
  ASSERT_EQ(data.size() % 5, 0u) << data;
  std::vector<std::pair<std::string, std::string>> tokens;  // (text, type)
  int line = 0;
  int start = 0;
  for (size_t i = 0; i < data.size(); i += 5) {
    const int deltaLine = data[i];
    line += deltaLine;
    // In "rule Fast = Flags" the start deltas are 0, 5 and 7, which add up to 0, 5 and 12. On a
    // new line the number is the start itself, so adding it to the old one would be wrong.
    start = deltaLine == 0 ? start + data[i + 1].get<int>() : data[i + 1].get<int>();
    // Checked before source[line] is read: a wrong line delta ends the test here instead of
    // indexing past the vector.
    ASSERT_LT(line, static_cast<int>(source.size())) << data;
    tokens.push_back({source[line].substr(start, data[i + 2]), legend[data[i + 3].get<int>()]});
  }
  // The "=" of a definition is not in the list: no token is sent for it. Because the vectors are
  // compared whole, an extra token fails as much as a missing one.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"reserved", "keyword"}, {"Flags", "variable"},
      {"3", "number"},         {"# the flags", "comment"},
      {"rule", "keyword"},     {"Fast", "function"},
      {"Flags", "variable"},   {">=", "operator"},
      {"0x10", "number"},      {"||", "operator"},
      {"Flags", "variable"},   {">", "operator"},
      {"2", "number"}};
  EXPECT_EQ(tokens, expected);
}

TEST_F(ServerTest, PrepareRenameGivesTheNameOrSaysWhatIsThere) {
  json name = Ask("textDocument/prepareRename", At(4, 27))["result"];
  EXPECT_EQ(name,
            json::parse(
                R"({"start": {"line": 4, "character": 24}, "end": {"line": 4, "character": 28}})"));
  // One place for each sort of word that has no name to change: a keyword, a number and a comment.
  // The message must quote the full word or comment around the position, not just the character
  // there.
  const struct {
    int line;
    int character;
    const char* message;
  } refused[] = {
      {3, 1, "'rule' is a keyword: only names can be renamed"},
      {3, 22, "'10000' is a number: only names can be renamed"},
      {2, 4, "'# Fast adapters: 10 Gbit/s and more.' is a comment: only names can be renamed"},
  };
  for (const auto& place : refused) {
    const json answer = Ask("textDocument/prepareRename", At(place.line, place.character));
    EXPECT_EQ(answer["error"]["code"], -32602) << place.message;
    EXPECT_EQ(answer["error"]["message"], place.message);
  }
}

TEST_F(ServerTest, BadRequestsGetTheProtocolsErrors) {
  // The codes are those of JSON-RPC and the protocol: -32601 for an unknown method, -32602 for
  // invalid params, -32600 for an invalid request and -32002 for a server not yet initialized.
  EXPECT_EQ(Ask("no/such/method", json::object())["error"]["code"], -32601);
  EXPECT_EQ(Ask("textDocument/hover", json::object())["error"]["code"], -32602)
      << "no textDocument";
  EXPECT_EQ(
      Ask("textDocument/hover", {{"textDocument", {{"uri", "file:///closed"}}},
                                 {"position", {{"line", 0}, {"character", 0}}}})["error"]["code"],
      -32602);
  // Positions out of range are the nearest place that exists.
  EXPECT_TRUE(Ask("textDocument/hover", At(1000, 1000))["result"].is_null());
  // Negative numbers end up at the start of the document, on the keyword "reserved", which has no
  // definition. The answer is a null result, not an error.
  EXPECT_TRUE(Ask("textDocument/definition", At(-5, -5))["result"].is_null());
  std::vector<json> out;
  // An array is not a request object and has no id to answer to, yet the client must still hear of
  // it, in one error message.
  m_server.Handle(json::array({1, 2}), &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["error"]["code"], -32600);
  out.clear();
  m_server.Handle({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", 5}}, &out);
  EXPECT_TRUE(out.empty()) << "a broken notification has no answer";

  // A second server that has not been initialized. The document is not open in it either, but the
  // missing initialize is what it must report, with its own code.
  LanguageServer fresh;
  fresh.Handle(
      {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "textDocument/hover"}, {"params", At(0, 0)}},
      &out);
  EXPECT_EQ(out.back()["error"]["code"], -32002) << "before initialize";
}

TEST_F(ServerTest, ALargeDocumentIsServed) {
  std::string large;
  // The size is tested before each rule is added, so the text ends just above 10 MiB, made of many
  // short rules.
  for (int i = 0; large.size() < (10u << 20); ++i) {
    large += "rule R" + std::to_string(i) + " = Flags + " + std::to_string(i) +
             "  # a comment to make it long\n";
  }
  Open(m_uri, "reserved Flags = 3\n" + large);
  const json diagnostics = Diagnostics();
  EXPECT_TRUE(diagnostics.is_array());
  EXPECT_FALSE(Ask("textDocument/hover", At(2, 6))["result"].is_null());
}

// What a client sends is held within bounds: the open documents' text, a
// symbol answer; requests after shutdown are refused; a document whose bytes
// are not UTF-8 says so; another host's file is no file here.
TEST_F(ServerTest, WhatTheServerHoldsAndAnswersIsBounded) {
  // Each text fits within the bound, but two of them exceed it whatever the rounding of the
  // division. Being nothing but '#', each is a single comment line.
  const std::string half(LanguageServer::kMaxDocumentBytes / 2 + 1, '#');
  Open("file:///nowhere/first.rules", half);
  Open("file:///nowhere/second.rules", half);
  std::vector<json> out;
  // Three documents are due here, the fixture's own and these two, so the Diagnostics helper with
  // its single message does not fit.
  m_server.PublishDue(LanguageServer::Clock::now() + std::chrono::seconds(1), &out);
  std::map<std::string, bool> refused;
  for (const json& published : out) {
    for (const json& diagnostic : published["params"]["diagnostics"]) {
      // A document may have several diagnostics, so the flag is gathered with |= and one match is
      // enough. A URI without any diagnostic reads as false from the map.
      refused[published["params"]["uri"]] |=
          diagnostic["message"].get<std::string>().find("would hold more than 64 MiB") !=
          std::string::npos;
    }
  }
  EXPECT_FALSE(refused["file:///nowhere/first.rules"]) << "within the bound";
  EXPECT_TRUE(refused["file:///nowhere/second.rules"]);

  std::string many = "reserved Flags = 3\n";
  for (int i = 0; i < 3000; ++i) many += "rule R" + std::to_string(i) + " = Flags\n";
  Tell("textDocument/didClose", {{"textDocument", {{"uri", "file:///nowhere/first.rules"}}}});
  Tell("textDocument/didClose", {{"textDocument", {{"uri", "file:///nowhere/second.rules"}}}});
  Open(m_uri, many);
  // The 3000 rules and Flags are more than one answer may carry, so it is cut to exactly
  // kMaxSymbols and does not fail.
  EXPECT_EQ(Ask("workspace/symbol", {{"query", ""}})["result"].size(), LanguageServer::kMaxSymbols);

  out.clear();
  // Goes in as raw text, since the bytes themselves are under test. The byte E9 stands in a
  // literal of its own because raw strings do not process escapes; followed by a backslash, it is
  // not valid UTF-8. The message is still understood well enough to tie the error to its document.
  m_server.HandleText(R"({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params":
      {"textDocument": {"uri": "file:///nowhere/latin1.rules", "languageId": "rules",
       "version": 1, "text": "# caf)"
                      "\xE9"
                      R"(\nrule A = 1\n"}}})",
                      &out);
  out.clear();
  m_server.PublishDue(LanguageServer::Clock::now() + std::chrono::seconds(2), &out);
  bool said = false;
  for (const json& published : out) {
    // The fixture's document was reopened above and may be published in the same call, so other
    // URIs are skipped.
    if (published["params"]["uri"] != "file:///nowhere/latin1.rules") continue;
    said = published["params"]["diagnostics"][0]["message"].get<std::string>().find("not UTF-8") !=
           std::string::npos;
  }
  EXPECT_TRUE(said) << "the document's own error";

  // A named host gives an empty path, while localhost and an absent host both mean this machine.
  // Percent escapes are decoded, so %20 becomes a space.
  EXPECT_EQ(rulekit::PathOfUri("file://server/share/a.rules"), "");
  EXPECT_EQ(rulekit::PathOfUri("file://localhost/tmp/a.rules"), "/tmp/a.rules");
  EXPECT_EQ(rulekit::PathOfUri("file:///tmp/a%20b.rules"), "/tmp/a b.rules");

  // This has to stay at the end: from here on the server refuses requests, even for a document
  // that is still open.
  EXPECT_TRUE(Ask("shutdown", json::object())["result"].is_null());
  EXPECT_EQ(Ask("textDocument/hover", At(2, 6))["error"]["code"], -32600) << "after shutdown";
}

// A lock file that links elsewhere is not edited by a rename.
TEST_F(ServerTest, RenameEditsNoLockThatLinksElsewhere) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("elsewhere"));
  std::ofstream(dir.Path("elsewhere/target.ids")) << "Fast 1000\n";
  // The link bears the name the server looks for beside linked.rules, so the lock is found by
  // name, and it is its being a link that keeps it out of the edits.
  std::filesystem::create_symlink(dir.Path("elsewhere/target.ids"), dir.Path("linked.ids"));
  const std::string uri = rulekit::UriOfPath(dir.Path("linked.rules"));
  Open(uri, kSource);
  json params = At(3, 6);
  params["textDocument"]["uri"] = uri;
  params["newName"] = "Quick";
  const json changes = Ask("textDocument/rename", params)["result"]["changes"];
  // Counts files, not edits: "changes" has one entry for each URI, and the source's entry holds
  // the edits to the rule's name.
  EXPECT_EQ(changes.size(), 1u) << "only the source: " << changes;
}

// FromSource takes a line and a byte column that count from 1, and gives a position that counts
// from 0 in UTF-16 units. The letter é is two bytes but one unit, the emoji four bytes but two
// units.
TEST(SourceDocumentTest, PositionsCountUtf16Units) {
  rulekit::SourceDocument document("# é and 😀\nrule A = 1\n");
  const struct {
    int line;
    int column;
    int character;
  } cases[] = {{1, 3, 2}, {1, 5, 3}, {1, 10, 8}, {1, 14, 10}, {1, 40, 10}, {2, 6, 5}, {9, 9, 0}};
  for (const auto& c : cases) {
    const rulekit::LspPosition position = document.FromSource(c.line, c.column);
    EXPECT_EQ(position.character, c.character) << c.line << ":" << c.column;
  }
  document.Replace({1, 5}, {1, 6}, "B");
  EXPECT_EQ(document.Text(), "# é and 😀\nrule B = 1\n");
  document.Replace({7, 0}, {9, 0}, "x");  // past the end: appended
  EXPECT_EQ(document.Text(), "# é and 😀\nrule B = 1\nx");
}

// The process: framing that is broken, then a request that is still
// answered, and a clean exit when the client goes away.
// What `ruletool lsp` writes for `input`, and how it ended; with
// `addressSpace`, the process may take that many bytes of address space
// (where no sanitizer reserves its own).
struct ServerRun {
  // Everything the process wrote to its standard output, with the framing headers still in it; the
  // tests search it for substrings.
  std::string answers;
  // The raw status from waitpid, to be read with WIFEXITED and its companions; it is not an exit
  // code.
  int status = 0;
};
ServerRun RunServer(const std::string& input, size_t addressSpace = 0) {
  int toServer[2];
  int fromServer[2];
  ServerRun run;
  if (pipe(toServer) != 0 || pipe(fromServer) != 0) return run;
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    dup2(toServer[0], 0);
    dup2(fromServer[1], 1);
    // The child must drop its own copy of the write end. While that stays open its standard input
    // cannot reach end of file, and the server would wait for ever.
    close(toServer[1]);
    close(fromServer[0]);
    if (addressSpace != 0) {
      // Set after the fork, so it binds the child and not the test process; the limit stays in
      // force across the exec.
      const rlimit limit = {addressSpace, addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    execl(RULETOOL_PATH, RULETOOL_PATH, "lsp", static_cast<char*>(nullptr));
    // Reached if the exec fails. Unlike exit, _exit runs none of the handlers inherited from the
    // test process and does not flush its buffered output a second time.
    _exit(127);
  }
  close(toServer[0]);
  // The parent's copy of the write end has to go too, or the read loop below would not see end of
  // file after the child exits.
  close(fromServer[1]);
  // The server reads while it answers: its answers are read after the whole
  // input, which stays small enough for the pipe.
  if (::write(toServer[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "the server took not all of the input";
  }
  // Gives the server end of file on its input, which is what makes it stop. It has to come before
  // the loop, which runs until the server closes its output.
  close(toServer[1]);  // the client goes away
  char chunk[4096];
  for (ssize_t got; (got = read(fromServer[0], chunk, sizeof chunk)) > 0;)
    run.answers.append(chunk, static_cast<size_t>(got));
  close(fromServer[0]);
  // Waits after the output has been drained: a server blocked on a full pipe would not exit, and
  // waiting first could hang both sides. It also reaps the child.
  waitpid(child, &run.status, 0);
  return run;
}

// The length counts the bytes of the body alone, so "{broken" is sent as Content-Length: 7, an
// empty line and the seven bytes.
std::string Frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(LanguageServerProcessTest, BrokenMessagesLeaveTheServerAnswering) {
  // Three messages in a row: a well-framed body that is not JSON, a header block without a length,
  // and a proper initialize. The third is answered only if the server finds the start of the next
  // message after each broken one.
  const ServerRun run = RunServer(
      Frame("{broken") + "X-No-Length: 3\r\n\r\n" +
      Frame(
          R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})"));
  EXPECT_TRUE(WIFEXITED(run.status)) << "no crash";
  EXPECT_NE(run.answers.find("\"code\":-32700"), std::string::npos) << run.answers;
  EXPECT_NE(run.answers.find("without a Content-Length header"), std::string::npos) << run.answers;
  EXPECT_NE(run.answers.find("\"capabilities\""), std::string::npos) << run.answers;
}

// A header that announces 256 MiB takes nothing until the bytes come: in
// 300 MB of address space, the server reads what comes and ends as the
// client goes.
TEST(LanguageServerProcessTest, AnAnnouncedLengthAllocatesNothingAhead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the bound";
#endif
  // Announces 268435456 bytes, which is 256 MiB, but sends 1000. With the limit at 300 MiB, a
  // buffer of the announced size would leave 44 MiB for the program, its libraries and its stacks.
  const ServerRun run =
      RunServer("Content-Length: 268435456\r\n\r\n" + std::string(1000, ' '), size_t{300} << 20);
  // Stops here if a signal ended the process, because WEXITSTATUS has a meaning only after a
  // normal exit.
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << "an exit without shutdown";
}

}  // namespace
