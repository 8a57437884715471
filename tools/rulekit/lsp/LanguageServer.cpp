/*
 * Answers Language Server Protocol messages about rule sources held in memory: one message body
 * goes in, and any JSON answers and notifications are appended to a list. HandleText parses the
 * body for Handle, which passes a message without an id to Notification and one with an id to
 * Request, whose result or exception becomes the answer. Opening or changing a document drops its
 * cached facts, which FactsOf rebuilds on demand, so requests about one text share one analysis.
 * Diagnostics are not answers: a change marks its document due, and the caller polls NextDue and
 * PublishDue. Source positions count lines and byte columns from 1, protocol positions from 0 in
 * UTF-16 units; SourceDocument converts between them.
 */
#include "lsp/LanguageServer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "language/Formatter.h"
#include "language/Lexer.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"
#include "model/TextHelpers.h"

namespace rulekit {

using nlohmann::json;

namespace {

// JSON-RPC's and the protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;

// The semantic token types, in TokenClass order.
const char* const kTokenTypes[] = {"function", "variable", "number", "string",
                                   "keyword",  "operator", "comment"};

// The protocol's symbol and completion kinds.
constexpr int kSymbolFunction = 12;
constexpr int kSymbolVariable = 13;
constexpr int kSymbolConstant = 14;
constexpr int kCompletionFunction = 3;
constexpr int kCompletionVariable = 6;
constexpr int kCompletionKeyword = 14;
constexpr int kCompletionEnumMember = 20;
constexpr int kCompletionOperator = 24;
constexpr int kCompletionConstant = 21;

// Thrown by the request methods to pick the error answer's code and message. It does not derive
// from std::exception, so Handle has a clause of its own for it, and code that Notification calls
// must not throw it: the catch there would let it through.
struct Failure {
  int code;
  std::string message;
};

// The id goes back as it came, since the client pairs an answer with its request by it; it is null
// where the message gave none.
json Error(const json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

int SymbolKindOf(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::kRule:
      return kSymbolFunction;
    case SymbolKind::kReserved:
      return kSymbolVariable;
    case SymbolKind::kName:
      return kSymbolConstant;
  }
  // Reached only by a value that is none of the enumerators above. The switch has no default
  // label, so a compiler can still warn when a new kind is not handled.
  return kSymbolFunction;
}

// Whether the lock file at `lockPath` is a file of its own in the folder of
// its source: a rename edits no file elsewhere through a link that a
// repository may hold.
bool LockBesideDocument(const std::string& lockPath) {
  std::error_code failed;
  // symlink_status looks at the link itself and not at its target, so a symbolic link is not a
  // regular file here. A missing file, or one whose status cannot be read, gives false too,
  // without an exception.
  return std::filesystem::symlink_status(lockPath, failed).type() ==
         std::filesystem::file_type::regular;
}

// Ignores case byte by byte. An empty query is found in any text, so a workspace/symbol request
// without a query matches every definition.
bool Contains(const std::string& text, const std::string& query) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  return lower(text).find(lower(query)) != std::string::npos;
}

}  // namespace

std::string PathOfUri(const std::string& uri) {
  const std::string scheme = "file://";
  // rfind from index 0 can match only at the start, which makes this a prefix test.
  if (uri.rfind(scheme, 0) != 0) return "";
  // file://HOST/PATH: only this machine's files (no host, or localhost)
  // are files here; another host's are none.
  const size_t pathStart = uri.find('/', scheme.size());
  if (pathStart == std::string::npos) return "";
  const std::string host = uri.substr(scheme.size(), pathStart - scheme.size());
  if (!host.empty() && host != "localhost") return "";
  std::string path;
  for (size_t i = pathStart; i < uri.size(); ++i) {
    unsigned high = 0;
    unsigned low = 0;
    // An escape counts only when two hex digits follow: "%20" gives 2 * 16 + 0 = 32, a space. A
    // '%' without them is kept as it stands. The loop's own step passes the '%', and the added 2
    // passes the digits.
    if (uri[i] == '%' && i + 2 < uri.size() && DigitValue(uri[i + 1], true, &high) &&
        DigitValue(uri[i + 2], true, &low)) {
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::string UriOfPath(const std::string& path) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kDigits[c >> 4];
      uri += kDigits[c & 15];
    }
  }
  return uri;
}

json LanguageServer::ParseError(const std::string& what) {
  return Error(nullptr, kParseError, what);
}

void LanguageServer::HandleText(const std::string& body, std::vector<json>* out) {
  // Done before parsing, because the JSON parser rejects a body with malformed UTF-8, and the
  // whole message would be lost for one bad byte.
  const std::string valid = ValidUtf8(body);
  // The last argument turns exceptions off: a body that is no JSON comes back as a discarded
  // value, tested next.
  json message = json::parse(valid, nullptr, false);
  if (message.is_discarded()) {
    out->push_back(ParseError("the message is no JSON"));
    return;
  }
  // Any difference means that bytes were replaced. The flag holds just while Handle runs, where
  // SetText and didChange read it to mark the document, and is cleared so that it does not carry
  // over to a later message.
  m_replacedBytes = valid != body;
  Handle(message, out);
  m_replacedBytes = false;
}

void LanguageServer::Handle(const json& message, std::vector<json>* out) {
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // An answer to a request of ours (we send none) is dropped; anything
    // else is no request.
    if (message.is_object() && message.contains("id") &&
        (message.contains("result") || message.contains("error"))) {
      return;
    }
    out->push_back(
        Error(message.is_object() && message.contains("id") ? message["id"] : json(nullptr),
              kInvalidRequest, "not a JSON-RPC request or notification"));
    return;
  }
  const std::string method = message["method"];
  // Missing params become an empty object, so a method that needs a field fails in at() with a
  // JSON exception, which is answered as invalid params.
  const json params = message.contains("params") ? message["params"] : json::object();
  // The id alone tells a request from a notification. This comes before the two state checks
  // below, so exit gets through both before initialize and after shutdown.
  if (!message.contains("id")) {
    try {
      Notification(method, params, out);
    } catch (const std::exception&) {
      // A notification has no answer, not even an error.
    }
    return;
  }
  const json& id = message["id"];
  if (!m_initialized && method != "initialize") {
    out->push_back(Error(id, kServerNotInitialized, "the server is not initialized"));
    return;
  }
  if (m_shutdown) {
    out->push_back(Error(id, kInvalidRequest, "the server is shut down: only exit is taken"));
    return;
  }
  try {
    // A null result is still sent: hover and definition use it for "nothing here", and shutdown
    // has no other result.
    json result = Request(method, params);
    out->push_back({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
  } catch (const Failure& failure) {
    out->push_back(Error(id, failure.code, failure.message));
  } catch (const json::exception& problem) {
    // json::exception derives from std::exception, so this clause must stay ahead of the last one.
    // A missing or wrongly typed field is thereby reported as the client's error and not as an
    // internal one.
    out->push_back(Error(id, kInvalidParams, std::string("invalid params: ") + problem.what()));
  } catch (const std::exception& problem) {
    out->push_back(Error(id, kInternalError, std::string("internal error: ") + problem.what()));
  }
}

json LanguageServer::Request(const std::string& method, const json& params) {
  if (method == "initialize") {
    // From here on Handle lets the other requests in.
    m_initialized = true;
    return Initialize();
  }
  if (method == "shutdown") {
    // Handle refuses later requests by this flag, and ExitCode turns it into exit code 0.
    m_shutdown = true;
    return nullptr;
  }
  if (method == "textDocument/hover") return Hover(params);
  if (method == "textDocument/definition") return Definition(params);
  if (method == "textDocument/references") return References(params);
  if (method == "textDocument/documentSymbol") return DocumentSymbols(params);
  if (method == "workspace/symbol") return WorkspaceSymbols(params);
  if (method == "textDocument/completion") return Completion(params);
  if (method == "textDocument/prepareRename") return PrepareRename(params);
  if (method == "textDocument/rename") return Rename(params);
  if (method == "textDocument/formatting") return Formatting(params);
  if (method == "textDocument/semanticTokens/full") return SemanticTokens(params);
  if (method == "textDocument/codeAction") return CodeActions(params);
  throw Failure{kMethodNotFound, "no method " + method};
}

namespace {

const char kNotUtf8[] =
    "the document holds bytes that are not UTF-8, shown as U+FFFD: save it as UTF-8";
// Besides being the message shown, this string is a state: didChange compares a document's problem
// with it to know that the text held is not the client's. The shift turns bytes into MiB, so the
// text reads 64.
const std::string kTooLarge = "the open documents would hold more than " +
                              std::to_string(LanguageServer::kMaxDocumentBytes >> 20) +
                              " MiB of text: this one is not read; close others, or split it";

}  // namespace

// Summed anew at each call, so no running total has to be kept in step with opens, edits and
// closes.
size_t LanguageServer::OpenBytes() const {
  size_t bytes = 0;
  for (const auto& [uri, document] : m_documents) bytes += document.text.Text().size();
  return bytes;
}

// `document` must be an entry of m_documents already, because its old size is taken off the sum
// over all of them. The old text does not count against the new one, which replaces it.
void LanguageServer::SetText(Document& document, std::string text) {
  document.problem = m_replacedBytes ? kNotUtf8 : "";
  const size_t others = OpenBytes() - document.text.Text().size();
  // The min keeps the unsigned subtraction from wrapping should the others pass the limit. With 60
  // MiB in other documents, 4 MiB are left: a text of exactly 4 MiB is taken, and one byte more is
  // refused.
  if (text.size() > kMaxDocumentBytes - std::min(others, kMaxDocumentBytes)) {
    // Takes the place of kNotUtf8 where both apply, since no text is left for that message to
    // describe.
    document.problem = kTooLarge;
    text.clear();
  }
  document.text.Set(text);
}

void LanguageServer::Notification(const std::string& method, const json& params,
                                  std::vector<json>* out) {
  if (method == "exit") {
    // Only recorded: the caller reads Exited and ends the process itself.
    m_exited = true;
    return;
  }
  if (method == "textDocument/didOpen") {
    const json& item = params.at("textDocument");
    // Read before the map entry is made, so that a message without a text throws and leaves no
    // empty document behind.
    std::string text = item.at("text").get<std::string>();
    Document& document = m_documents[item.at("uri").get<std::string>()];
    SetText(document, std::move(text));
    document.path = PathOfUri(item.at("uri"));
    document.version = item.value("version", 0);
    document.facts.reset();
    document.due = true;
    document.dueAt = Clock::now() + kDebounce;
  } else if (method == "textDocument/didChange") {
    const auto found = m_documents.find(params.at("textDocument").at("uri").get<std::string>());
    // A change to a document that is not open has no text to apply to, and is dropped.
    if (found == m_documents.end()) return;
    Document& document = found->second;
    // The changes apply in order, each to the text that the ones before it left, which is how the
    // protocol means their ranges.
    for (const json& change : params.at("contentChanges")) {
      if (!change.contains("range")) {
        // A full text does not depend on the one held, so SetText may also lift an earlier
        // kTooLarge here if the new text fits.
        SetText(document, change.at("text").get<std::string>());
        continue;
      }
      const json& range = change["range"];
      const std::string& text = change.at("text").get_ref<const std::string&>();
      // Once kTooLarge is set, ranged edits are dropped until a full text or a new didOpen
      // arrives. The sum counts the inserted text but not the bytes that the range takes out, so
      // it never understates the size after the edit.
      if (document.problem == kTooLarge || OpenBytes() + text.size() > kMaxDocumentBytes) {
        // A text that is not the client's cannot take edits of it.
        document.text.Set("");
        document.problem = kTooLarge;
        continue;
      }
      document.text.Replace({range.at("start").at("line"), range.at("start").at("character")},
                            {range.at("end").at("line"), range.at("end").at("character")}, text);
      // Only set here, never cleared: a clean edit says nothing about replaced characters that may
      // remain elsewhere in the text.
      if (m_replacedBytes) document.problem = kNotUtf8;
    }
    // Without a version in the message the count goes up by one, so that the diagnostics published
    // next still carry a newer number.
    document.version = params.at("textDocument").value("version", document.version + 1);
    document.facts.reset();
    document.due = true;
    // Every change moves the deadline, so a run of typing is published once: changes at 0 and 150
    // ms give diagnostics at 350 ms, not at 200.
    document.dueAt = Clock::now() + kDebounce;
  } else if (method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri");
    // The client keeps the last list published for a URI, so an empty one is sent to clear it. A
    // publication still pending goes away with the entry.
    if (m_documents.erase(uri) != 0) {
      out->push_back({{"jsonrpc", "2.0"},
                      {"method", "textDocument/publishDiagnostics"},
                      {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    }
  }
  // Other notifications (initialized, didSave, $/cancelRequest, ...) need nothing.
}

json LanguageServer::Initialize() const {
  // The client reads the type numbers that SemanticTokens sends as indexes into this list, so both
  // depend on the order of kTokenTypes. There are no modifiers, and each token sends 0 for them.
  json legend = {{"tokenTypes", json::array()}, {"tokenModifiers", json::array()}};
  for (const char* type : kTokenTypes) legend["tokenTypes"].push_back(type);
  // The capabilities tell the client which requests it may send, so they change together with the
  // dispatch in Request. Sync kind 2 asks for incremental changes, which is why didChange handles
  // ranges as well as full texts.
  return {{"capabilities",
           {{"positionEncoding", "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"documentSymbolProvider", true},
            {"workspaceSymbolProvider", true},
            {"completionProvider", {{"triggerCharacters", json::array()}}},
            {"renameProvider", {{"prepareProvider", true}}},
            {"documentFormattingProvider", true},
            {"semanticTokensProvider", {{"legend", legend}, {"full", true}}},
            {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}}}},
          {"serverInfo", {{"name", "ruletool lsp"}}}};
}

void LanguageServer::PublishDue(Clock::time_point now, std::vector<json>* out) {
  for (auto& [uri, document] : m_documents) {
    // A deadline equal to `now` counts as passed, so a caller that wakes exactly at NextDue finds
    // the document ready.
    if (!document.due || document.dueAt > now) continue;
    document.due = false;
    out->push_back({{"jsonrpc", "2.0"},
                    {"method", "textDocument/publishDiagnostics"},
                    {"params", Diagnostics(uri, document)}});
  }
}

// The maximum time is the neutral start for min, and is left standing when no document is due.
LanguageServer::Clock::time_point LanguageServer::NextDue() const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [uri, document] : m_documents) {
    if (document.due) next = std::min(next, document.dueAt);
  }
  return next;
}

// For requests only, as it throws Failure. The reference stays good for the whole request, since
// only notifications add or erase documents.
LanguageServer::Document& LanguageServer::DocumentOf(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  const auto found = m_documents.find(uri);
  if (found == m_documents.end())
    throw Failure{kInvalidParams, "the document " + uri + " is not open"};
  return found->second;
}

// The facts are kept until didOpen or didChange resets them, and the reference is good only until
// then. The lock file is read along with the build, so a change to it on disk shows only after the
// text changes.
const SourceFacts& LanguageServer::FactsOf(Document& document) {
  if (!document.facts) {
    IdLock lock;
    std::string ignored;
    // Both the result and the error text are dropped: trouble reading the lock file does not stop
    // the analysis. A document without a path is analyzed with a default lock.
    if (!document.path.empty()) ReadIdLockFile(IdLockPath(document.path), &lock, &ignored);
    document.facts = std::make_shared<const SourceFacts>(document.text.Text(), lock);
  }
  return *document.facts;
}

// A span lies on one line, and its end is just past its last byte: column 3 with length 4 ends at
// column 7. Both ends are converted separately because bytes and UTF-16 units differ: an "é" is
// two bytes but one unit. A negative length counts as 0, so the end does not come before the
// start.
json LanguageServer::Range(const SourceDocument& text, const SourceSpan& span) const {
  const LspPosition start = text.FromSource(span.line, span.column);
  const LspPosition end = text.FromSource(span.line, span.column + std::max(span.length, 0));
  return {{"start", {{"line", start.line}, {"character", start.character}}},
          {"end", {{"line", end.line}, {"character", end.character}}}};
}

json LanguageServer::Location(const std::string& uri, const SourceDocument& text,
                              const SourceSpan& span) const {
  return {{"uri", uri}, {"range", Range(text, span)}};
}

// A missing or wrongly typed field throws, which Handle answers as invalid params.
void LanguageServer::PositionOf(const Document& document, const json& params, int* line,
                                int* column) const {
  const json& position = params.at("position");
  document.text.ToSource({position.at("line"), position.at("character")}, line, column);
}

json LanguageServer::Diagnostics(const std::string& uri, Document& document) {
  const SourceFacts& facts = FactsOf(document);
  json list = json::array();
  // A problem of the document as a whole has no place of its own, so it goes to the very start
  // with no width, ahead of the analysis's diagnostics.
  if (!document.problem.empty()) {
    list.push_back({{"range", Range(document.text, {1, 1, 0})},
                    {"severity", 1},
                    {"source", "ruletool"},
                    {"message", document.problem}});
  }
  for (const Diagnostic& d : facts.Diagnostics()) {
    json diagnostic = {{"range", Range(document.text, {d.line, d.column, d.length})},
                       {"severity", d.severity == Severity::kError ? 1 : 2},
                       {"source", "ruletool"},
                       {"message", d.message}};
    if (!d.warning.empty()) diagnostic["code"] = "-W" + d.warning;
    if (!d.notes.empty()) {
      diagnostic["relatedInformation"] = json::array();
      // Notes carry a line and column but no file: they are all placed in this same document.
      for (const DiagnosticNote& note : d.notes) {
        diagnostic["relatedInformation"].push_back(
            {{"location", Location(uri, document.text, {note.line, note.column, note.length})},
             {"message", note.message}});
      }
    }
    list.push_back(diagnostic);
  }
  // The version lets the client tell which text the list belongs to, as it may have changed the
  // document since.
  return {{"uri", uri}, {"version", document.version}, {"diagnostics", list}};
}

json LanguageServer::Hover(const json& params) {
  Document& document = DocumentOf(params);
  int line = 0;
  int column = 0;
  PositionOf(document, params, &line, &column);
  SourceSpan at;
  const std::string text = FactsOf(document).Hover(line, column, &at);
  // `at` is used only when there is text to show with it.
  if (text.empty()) return nullptr;
  return {{"contents", {{"kind", "markdown"}, {"value", text}}},
          {"range", Range(document.text, at)}};
}

// The pointer comes from the document's cached facts, so it must be used before they are reset;
// null means that no name is at the position.
const SymbolOccurrence* LanguageServer::NameAt(Document& document, const json& params) {
  int line = 0;
  int column = 0;
  PositionOf(document, params, &line, &column);
  return FactsOf(document).OccurrenceAt(line, column);
}

json LanguageServer::Definition(const json& params) {
  Document& document = DocumentOf(params);
  const SourceFacts& facts = FactsOf(document);
  const SymbolOccurrence* occurrence = NameAt(document, params);
  if (occurrence == nullptr) return nullptr;
  const SymbolDefinition* definition = facts.DefinitionOf(occurrence->name);
  // A name may be used without being defined, so finding an occurrence does not ensure a
  // definition.
  if (definition == nullptr) return nullptr;
  return Location(params.at("textDocument").at("uri"), document.text, definition->at);
}

json LanguageServer::References(const json& params) {
  Document& document = DocumentOf(params);
  const SourceFacts& facts = FactsOf(document);
  json list = json::array();
  const SymbolOccurrence* at = NameAt(document, params);
  if (at == nullptr) return list;
  // Without a context the definitions are left out; with a context that lacks the flag they are
  // listed.
  const bool withDeclaration =
      params.contains("context") && params["context"].value("includeDeclaration", true);
  for (const SymbolOccurrence& occurrence : facts.Occurrences()) {
    if (occurrence.name != at->name || (occurrence.definition && !withDeclaration)) continue;
    list.push_back(Location(params.at("textDocument").at("uri"), document.text, occurrence.at));
  }
  return list;
}

json LanguageServer::DocumentSymbols(const json& params) {
  Document& document = DocumentOf(params);
  json list = json::array();
  for (const SymbolDefinition& definition : FactsOf(document).Definitions()) {
    SourceSpan whole = definition.statement;
    // Stretches the range from the statement's first column to the end of that line: at column 3
    // of a line of 10 bytes the length is 10 - 3 + 1 = 8. Line counts from 0, hence the
    // subtraction in its argument.
    whole.length = static_cast<int>(document.text.Line(whole.line - 1).size()) - whole.column + 1;
    list.push_back({{"name", definition.name},
                    {"kind", SymbolKindOf(definition.kind)},
                    {"range", Range(document.text, whole)},
                    {"selectionRange", Range(document.text, definition.at)}});
  }
  return list;
}

// Searches the open documents alone, and builds the facts of those that have none yet.
json LanguageServer::WorkspaceSymbols(const json& params) {
  const std::string query = params.value("query", "");
  json list = json::array();
  for (auto& [uri, document] : m_documents) {
    for (const SymbolDefinition& definition : FactsOf(document).Definitions()) {
      if (!Contains(definition.name, query)) continue;
      // Tested after a match and before adding it, so the list ends at exactly kMaxSymbols
      // entries.
      if (list.size() == kMaxSymbols) return list;  // the client asks again, narrower
      list.push_back({{"name", definition.name},
                      {"kind", SymbolKindOf(definition.kind)},
                      {"location", Location(uri, document.text, definition.at)}});
    }
  }
  return list;
}

// The request's position is not looked at: the answer lists all that could be written in the
// document, and "isIncomplete" false tells the client to narrow that list itself as typing goes
// on.
json LanguageServer::Completion(const json& params) {
  Document& document = DocumentOf(params);
  json items = json::array();
  for (const SymbolDefinition& definition : FactsOf(document).Definitions()) {
    const int kind = definition.kind == SymbolKind::kRule       ? kCompletionFunction
                     : definition.kind == SymbolKind::kReserved ? kCompletionVariable
                                                                : kCompletionConstant;
    // The label shows the bare name, while the inserted text goes through NameText, as Rename's
    // edits do, because a name as written may differ from the name itself, by its quotes for
    // instance.
    items.push_back(
        {{"label", definition.name}, {"kind", kind}, {"insertText", NameText(definition.name)}});
  }
  for (const auto& [name, members] : FactsOf(document).SetMembers()) {
    for (uint32_t member : members) {
      items.push_back({{"label", std::to_string(member)},
                       {"kind", kCompletionEnumMember},
                       {"detail", "a value that hosts answer for " + name}});
    }
  }
  for (const std::string& word : Keywords())
    items.push_back({{"label", word}, {"kind", kCompletionKeyword}});
  for (const BinaryOperator& op : BinaryOperators()) {
    if (std::string(op.text) != "matches")
      items.push_back({{"label", op.text}, {"kind", kCompletionOperator}});
  }
  for (const char* op : {"!", "~"}) items.push_back({{"label", op}, {"kind", kCompletionOperator}});
  return {{"isIncomplete", false}, {"items", items}};
}

json LanguageServer::PrepareRename(const json& params) {
  Document& document = DocumentOf(params);
  const SymbolOccurrence* at = NameAt(document, params);
  if (at != nullptr) return Range(document.text, at->at);
  // Not a name: say what is there instead.
  int line = 0;
  int column = 0;
  PositionOf(document, params, &line, &column);
  const ClassifiedToken* token = FactsOf(document).TokenAt(line, column);
  if (token == nullptr) throw Failure{kInvalidParams, "no name to rename here"};
  // Line counts from 0 while the token's line and column count from 1, hence the two subtractions.
  const std::string text =
      document.text.Line(line - 1).substr(token->at.column - 1, token->at.length);
  // Names have returned above, so the last arm takes whatever the four tests leave.
  const char* what = token->kind == TokenClass::kKeyword    ? "a keyword"
                     : token->kind == TokenClass::kNumber   ? "a number"
                     : token->kind == TokenClass::kOperator ? "an operator"
                     : token->kind == TokenClass::kList     ? "a list"
                                                            : "a comment";
  throw Failure{kInvalidParams, "'" + text + "' is " + what + ": only names can be renamed"};
}

json LanguageServer::Rename(const json& params) {
  Document& document = DocumentOf(params);
  const std::string newName = params.at("newName");
  // The size is in bytes, not characters. White space would also break the lock file, where a
  // space ends the name (see the search below). The zero byte needs its own find, because the C
  // string given to find_first_of would end at it.
  if (newName.empty() || newName.size() > 255 ||
      newName.find_first_of(" \t\r\n\v\f") != std::string::npos ||
      newName.find('\0') != std::string::npos || newName.find('\x1a') != std::string::npos) {
    throw Failure{kInvalidParams,
                  "a name holds 1 to 255 bytes, no white space, no zero byte and no byte 0x1A"};
  }
  const SourceFacts& facts = FactsOf(document);
  const SymbolOccurrence* at = NameAt(document, params);
  if (at == nullptr) throw Failure{kInvalidParams, "no name to rename here"};
  // Two definitions merged under one name could not be told apart again by a later rename. Giving
  // a defined name its own name again is refused here too.
  if (facts.DefinitionOf(newName) != nullptr)
    throw Failure{kInvalidParams, "'" + newName + "' is defined already"};
  const std::string uri = params.at("textDocument").at("uri");
  json edits = json::array();
  for (const SymbolOccurrence& occurrence : facts.Occurrences()) {
    if (occurrence.name == at->name) {
      edits.push_back(
          {{"range", Range(document.text, occurrence.at)}, {"newText", NameText(newName)}});
    }
  }
  // The inner pair starts with a string, so the JSON library builds an object keyed by the URI,
  // not an array. The client's own URI is used as it came, so that it matches the document the
  // client has open.
  json changes = {{uri, edits}};
  // A rule keeps its id through a rename: the lock file's line of the old
  // name names the new one.
  const SymbolDefinition* definition = facts.DefinitionOf(at->name);
  // Only a rule whose id is not fixed in the source depends on the lock file, and only a document
  // on disk has one.
  if (definition != nullptr && definition->kind == SymbolKind::kRule && !definition->fixedId &&
      !document.path.empty()) {
    const std::string lockPath = IdLockPath(document.path);
    std::string lockText;
    if (LockBesideDocument(lockPath) && ReadWholeFile(lockPath, &lockText)) {
      SourceDocument lock(lockText);
      for (int i = 0; i < lock.LineCount(); ++i) {
        const std::string text = lock.Line(i);
        // The space belongs to the match, so that a name does not match a longer one: "drop" finds
        // "drop 12" but not "drop_all 13".
        if (text.rfind(at->name + " ", 0) != 0) continue;
        // Only the name's bytes are replaced, so the rest of the line, with the id, stays. The new
        // name goes in bare and not through NameText, as the search above matches the bare name
        // too. The path is made absolute because a file URI cannot hold a relative one.
        changes[UriOfPath(std::filesystem::absolute(lockPath).string())] =
            json::array({{{"range", Range(lock, {i + 1, 1, static_cast<int>(at->name.size())})},
                          {"newText", newName}}});
        break;
      }
    }
  }
  return {{"changes", changes}};
}

json LanguageServer::Formatting(const json& params) {
  Document& document = DocumentOf(params);
  std::string formatted;
  std::vector<Diagnostic> errors;
  // Where the formatter fails there are no edits, and its errors are dropped. A text that is
  // formatted already gives none either, so the client does not mark it as changed.
  if (!FormatSource(document.text.Text(), &formatted, &errors) ||
      formatted == document.text.Text()) {
    return json::array();
  }
  // One edit replaces the whole text, so its end must lie just past the last byte: with 3 lines,
  // `last` is 2, the source line is 3, and a last line of 5 bytes ends at column 6.
  const int last = document.text.LineCount() - 1;
  const LspPosition end =
      document.text.FromSource(last + 1, static_cast<int>(document.text.Line(last).size()) + 1);
  return json::array({{{"range",
                        {{"start", {{"line", 0}, {"character", 0}}},
                         {"end", {{"line", end.line}, {"character", end.character}}}}},
                       {"newText", formatted}}});
}

json LanguageServer::SemanticTokens(const json& params) {
  Document& document = DocumentOf(params);
  json data = json::array();
  int previousLine = 0;
  int previousStart = 0;
  for (const ClassifiedToken& token : FactsOf(document).Tokens()) {
    const LspPosition start = document.text.FromSource(token.at.line, token.at.column);
    const LspPosition end =
        document.text.FromSource(token.at.line, token.at.column + token.at.length);
    // A token without width is skipped before the previous position is updated, so that the next
    // difference still counts from the last token sent.
    if (end.character <= start.character) continue;
    const int deltaLine = start.line - previousLine;
    data.push_back(deltaLine);
    data.push_back(deltaLine == 0 ? start.character - previousStart : start.character);
    data.push_back(end.character - start.character);
    data.push_back(static_cast<int>(token.kind));
    data.push_back(0);
    previousLine = start.line;
    previousStart = start.character;
  }
  return {{"data", data}};
}

namespace {

// "insert '!('", "write '=='", "remove 'not '": what a fix does, for its
// action's title.
std::string FixTitle(const SourceDocument& text, const FixIt& fix) {
  // A fix of length 0 replaces nothing, so it is an insertion. One with both a length and a text
  // is a replacement, and one with an empty text is a removal, whose title quotes the source.
  if (fix.length == 0) return "insert '" + fix.text + "'";
  if (!fix.text.empty()) return "write '" + fix.text + "'";
  const std::string line = text.Line(fix.line - 1);
  // The max keeps a column below 1 from becoming a huge unsigned index. The test against the
  // line's size is needed because substr throws when it starts past the end; a length that runs
  // over the end is merely cut.
  const size_t from = static_cast<size_t>(std::max(fix.column - 1, 0));
  return "remove '" +
         (from < line.size() ? line.substr(from, static_cast<size_t>(fix.length)) : "") + "'";
}

}  // namespace

json LanguageServer::CodeActions(const json& params) {
  Document& document = DocumentOf(params);
  const std::string uri = params.at("textDocument").at("uri");
  const json& range = params.at("range");
  int fromLine = 0;
  int fromColumn = 0;
  int toLine = 0;
  int toColumn = 0;
  document.text.ToSource({range.at("start").at("line"), range.at("start").at("character")},
                         &fromLine, &fromColumn);
  document.text.ToSource({range.at("end").at("line"), range.at("end").at("character")}, &toLine,
                         &toColumn);
  json actions = json::array();
  for (const Diagnostic& d : FactsOf(document).Diagnostics()) {
    // A diagnostic is offered when the line it starts on lies within the requested lines; columns
    // play no part.
    if (d.fixes.empty() || d.line < fromLine || d.line > toLine) continue;
    json edits = json::array();
    std::string title;
    // All fixes of one diagnostic form one action, as they may only make sense together: an
    // inserted "!(" needs its ")". Their ranges all refer to the text before any of them is
    // applied, as the protocol wants.
    for (const FixIt& fix : d.fixes) {
      edits.push_back({{"range", Range(document.text, {fix.line, fix.column, fix.length})},
                       {"newText", fix.text}});
      title += (title.empty() ? "" : ", ") + FixTitle(document.text, fix);
    }
    // The diagnostic is repeated by range and message so that the client can tie the action to the
    // problem it solves.
    actions.push_back({{"title", title},
                       {"kind", "quickfix"},
                       {"diagnostics",
                        json::array({{{"range", Range(document.text, {d.line, d.column, d.length})},
                                      {"message", d.message}}})},
                       {"edit", {{"changes", {{uri, edits}}}}}});
  }
  return actions;
}

}  // namespace rulekit
