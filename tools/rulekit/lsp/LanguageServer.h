// The language server of rule sources: the Language Server Protocol's
// messages, each answered from the compiler, the lints and fmt. The
// transport (headers, standard input and output, the clock) is the
// caller's: it hands each message in and sends what comes out.
#ifndef RULEKIT_LSP_LANGUAGE_SERVER_H
#define RULEKIT_LSP_LANGUAGE_SERVER_H

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lsp/SourceDocument.h"
#include "lsp/SourceFacts.h"

namespace rulekit {

class LanguageServer {
 public:
  using Clock = std::chrono::steady_clock;
  // Diagnostics wait this long after the last change of a document.
  static constexpr std::chrono::milliseconds kDebounce{200};
  // The text that the open documents hold together, at most: a document
  // that would pass it is held empty, with an error that says so.
  static constexpr size_t kMaxDocumentBytes = size_t{64} << 20;
  // The symbols that one workspace/symbol answer names, at most.
  static constexpr size_t kMaxSymbols = 1000;

  // Handles one message's body: JSON, where bytes that are not UTF-8 become
  // U+FFFD (a document that held them gets an error that says so).
  void HandleText(const std::string& body, std::vector<nlohmann::json>* out);
  // Handles one message (a request or a notification); answers and
  // notifications go to `out`, in order.
  void Handle(const nlohmann::json& message, std::vector<nlohmann::json>* out);

  // Publishes the diagnostics of each document whose debounce has passed
  // by `now`.
  void PublishDue(Clock::time_point now, std::vector<nlohmann::json>* out);
  // When the next diagnostics fall due; Clock::time_point::max() for none.
  Clock::time_point NextDue() const;

  bool Exited() const { return m_exited; }
  // 0 after shutdown then exit, 1 for an exit without shutdown.
  int ExitCode() const { return m_shutdown ? 0 : 1; }

  // The error answer to a message that is no JSON, or no JSON-RPC message.
  static nlohmann::json ParseError(const std::string& what);

 private:
  struct Document {
    SourceDocument text;
    std::string path;  // on disk, from the URI; "" for none
    int version = 0;
    std::shared_ptr<const SourceFacts> facts;  // of the current text, once asked for
    bool due = false;
    Clock::time_point dueAt;
    // Why the text is not the client's: bytes that were not UTF-8, or a
    // text past kMaxDocumentBytes; "" when it is.
    std::string problem;
  };
  // Sets `document`'s text, within what the open documents may hold.
  void SetText(Document& document, std::string text);
  // The bytes that the open documents' texts hold.
  size_t OpenBytes() const;

  nlohmann::json Request(const std::string& method, const nlohmann::json& params);
  void Notification(const std::string& method, const nlohmann::json& params,
                    std::vector<nlohmann::json>* out);

  nlohmann::json Initialize() const;
  nlohmann::json Hover(const nlohmann::json& params);
  nlohmann::json Definition(const nlohmann::json& params);
  nlohmann::json References(const nlohmann::json& params);
  nlohmann::json DocumentSymbols(const nlohmann::json& params);
  nlohmann::json WorkspaceSymbols(const nlohmann::json& params);
  nlohmann::json Completion(const nlohmann::json& params);
  // The range of the name to rename at the position; an error where there
  // is no name (a keyword, a number), which the editor shows at once.
  nlohmann::json PrepareRename(const nlohmann::json& params);
  nlohmann::json Rename(const nlohmann::json& params);
  nlohmann::json Formatting(const nlohmann::json& params);
  nlohmann::json SemanticTokens(const nlohmann::json& params);
  nlohmann::json CodeActions(const nlohmann::json& params);

  Document& DocumentOf(const nlohmann::json& params);
  const SourceFacts& FactsOf(Document& document);
  nlohmann::json Diagnostics(const std::string& uri, Document& document);
  nlohmann::json Range(const SourceDocument& text, const SourceSpan& span) const;
  nlohmann::json Location(const std::string& uri, const SourceDocument& text,
                          const SourceSpan& span) const;
  // The source position of a request's "position".
  void PositionOf(const Document& document, const nlohmann::json& params, int* line,
                  int* column) const;
  // The name written at a request's "position", if any.
  const SymbolOccurrence* NameAt(Document& document, const nlohmann::json& params);

  std::map<std::string, Document> m_documents;  // by URI
  bool m_initialized = false;
  bool m_shutdown = false;
  bool m_exited = false;
  // Whether the message being handled had bytes that are not UTF-8.
  bool m_replacedBytes = false;
};

// The path of a file:// URI, percent-decoded; "" for another scheme.
std::string PathOfUri(const std::string& uri);
std::string UriOfPath(const std::string& path);

}  // namespace rulekit

#endif  // RULEKIT_LSP_LANGUAGE_SERVER_H
