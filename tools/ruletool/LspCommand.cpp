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
// refused. Room for the most text that the open documents may hold, escaped.
constexpr size_t kMaxMessage = size_t{80} << 20;
// The bodies that wait to be handled hold at most this much: past it, the
// reader waits (one message is always taken, whatever its size).
constexpr size_t kMaxQueued = size_t{64} << 20;

// What the reader hands over: a message's body, a problem with one, or the
// end of the input.
struct Incoming {
  enum Kind { kMessage, kProblem, kEnd } kind;
  std::string text;
};

class MessageQueue {
 public:
  // Waits while the queue holds kMaxQueued bytes or more.
  void Push(Incoming incoming) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_room.wait(lock, [&] { return m_items.empty() || m_bytes < kMaxQueued; });
      m_bytes += incoming.text.size();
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
    m_bytes -= next.text.size();
    m_room.notify_one();
    return next;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::condition_variable m_room;
  std::deque<Incoming> m_items;
  size_t m_bytes = 0;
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
    // The body grows as its bytes come: a header alone allocates nothing.
    const bool tooLong = static_cast<unsigned long long>(length) > kMaxMessage;
    std::string body;
    size_t read = 0;
    while (read < static_cast<size_t>(length)) {
      char chunk[65536];
      const size_t want = std::min(sizeof chunk, static_cast<size_t>(length) - read);
      const size_t got = std::fread(chunk, 1, want, stdin);
      if (got == 0) {
        queue->Push({Incoming::kEnd, ""});
        return;
      }
      if (!tooLong) body.append(chunk, got);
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
      server.HandleText(next->text, &out);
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
