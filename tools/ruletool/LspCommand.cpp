// ruletool lsp: the language server over standard input and output. A
// reader thread takes each message off its Content-Length header; the main
// thread answers them in order and publishes diagnostics as their debounce
// passes.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CommandLine.h"
#include "Commands.h"
#include "lsp/LanguageServer.h"

namespace {

const char kLspUsage[] =
    "usage: ruletool lsp\n"
    "\n"
    "The language server of rule sources, speaking the Language Server Protocol\n"
    "3.17 over standard input and output: diagnostics from the compiler and the\n"
    "lints as you type, hover, go to definition, references, symbols,\n"
    "completion, rename (which keeps a rule's id in its .ids lock file),\n"
    "formatting, semantic tokens and code actions for the fix-its. It opens no\n"
    "network connection and writes no file: the editor applies its edits.\n"
    "docs/editors.md says how to set up VS Code, Neovim and other clients.\n";

// A message's body is at most this long; a longer one is read past and
// refused.
constexpr size_t kMaxMessage = size_t{256} << 20;

// What the reader hands over: a message's body, a problem with one, or the
// end of the input.
struct Incoming {
  enum Kind { kMessage, kProblem, kEnd } kind;
  std::string text;
};

class MessageQueue {
 public:
  void Push(Incoming incoming) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_items.push_back(std::move(incoming));
    }
    m_ready.notify_one();
  }

  // The next message, or nothing when `deadline` passes first.
  std::optional<Incoming> Pop(rulekit::LanguageServer::Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (deadline == rulekit::LanguageServer::Clock::time_point::max()) {
      m_ready.wait(lock, [&] { return !m_items.empty(); });
    } else if (!m_ready.wait_until(lock, deadline, [&] { return !m_items.empty(); })) {
      return std::nullopt;
    }
    Incoming next = std::move(m_items.front());
    m_items.pop_front();
    return next;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<Incoming> m_items;
};

// One header line, without its "\r\n"; false at the end of the input.
bool ReadHeaderLine(std::string* line) {
  line->clear();
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF) return !line->empty();
    if (c == '\n') {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
    if (line->size() < 4096) line->push_back(static_cast<char>(c));
  }
}

void ReadMessages(MessageQueue* queue) {
  for (;;) {
    std::string line;
    long long length = -1;
    bool headers = false;
    while (ReadHeaderLine(&line)) {
      headers = true;
      if (line.empty()) break;
      const std::string key = "content-length:";
      std::string lower = line.substr(0, key.size());
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == key) {
        char* end = nullptr;
        const std::string value = line.substr(key.size());
        length = std::strtoll(value.c_str(), &end, 10);
        if (end == value.c_str()) length = -1;
      }
    }
    if (!headers) {
      queue->Push({Incoming::kEnd, ""});
      return;
    }
    if (length < 0) {
      queue->Push({Incoming::kProblem, "a message without a Content-Length header"});
      continue;
    }
    const bool tooLong = static_cast<unsigned long long>(length) > kMaxMessage;
    std::string body;
    if (!tooLong) body.resize(static_cast<size_t>(length));
    size_t read = 0;
    while (read < static_cast<size_t>(length)) {
      char chunk[65536];
      const size_t want = std::min(sizeof chunk, static_cast<size_t>(length) - read);
      const size_t got = std::fread(tooLong ? chunk : &body[read], 1, want, stdin);
      if (got == 0) {
        queue->Push({Incoming::kEnd, ""});
        return;
      }
      read += got;
    }
    if (tooLong) {
      queue->Push(
          {Incoming::kProblem, "a message over " + std::to_string(kMaxMessage >> 20) + " MiB"});
    } else {
      queue->Push({Incoming::kMessage, std::move(body)});
    }
  }
}

void Send(const nlohmann::json& message) {
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(stdout, "Content-Length: %zu\r\n\r\n", body.size());
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fflush(stdout);
}

int RunLsp(const ruletool::Arguments&) {
  MessageQueue queue;
  std::thread reader(ReadMessages, &queue);
  reader.detach();  // it may be waiting for input when the server exits
  rulekit::LanguageServer server;
  std::vector<nlohmann::json> out;
  for (;;) {
    std::optional<Incoming> next = queue.Pop(server.NextDue());
    out.clear();
    if (!next) {
      server.PublishDue(rulekit::LanguageServer::Clock::now(), &out);
    } else if (next->kind == Incoming::kEnd) {
      return server.ExitCode();  // the client is gone
    } else if (next->kind == Incoming::kProblem) {
      out.push_back(rulekit::LanguageServer::ParseError(next->text));
    } else {
      nlohmann::json message = nlohmann::json::parse(next->text, nullptr, false);
      if (message.is_discarded()) {
        out.push_back(rulekit::LanguageServer::ParseError("the message is no JSON"));
      } else {
        server.Handle(message, &out);
      }
    }
    for (const nlohmann::json& message : out) Send(message);
    if (server.Exited()) return server.ExitCode();
  }
}

}  // namespace

const ruletool::Command ruletool::kCommandLsp = {
    "lsp",
    "the language server of rule sources (Language Server Protocol, standard input and output)",
    kLspUsage,
    {},           // options with a value
    {"--stdio"},  // flags: clients that pass it get what they ask for
    {},           // required
    0,
    0,
    RunLsp,
};
