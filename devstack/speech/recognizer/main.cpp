// movra-recognizer: reads 16 kHz mono s16le PCM on stdin, writes one JSON object per line on
// stdout: {"event":"ready"}, {"event":"speech_start"}, {"event":"partial"}, {"event":"final"},
// {"event":"utterance_end"}, and {"event":"end"} when stdin closes. Spawned by devstack once per
// transcription socket.
//
//   movra-recognizer --lm FILE --dict FILE [--hmm DIR] [--warmup FILE.raw] [--framed]
//                    [--postspeech FRAMES] [--partial-ms MS] [--utterance-end-ms MS]
//                    [--fwdflat yes|no] [--bestpath yes|no] [--vad-threshold X]
//
// --framed: stdin carries frames instead of bare PCM, each a type byte and a little-endian 32-bit
// length, then that many bytes: 'a' audio, 'f' finalize (no payload; ends the utterance in
// progress after the audio before it, answered by a final with "from_finalize":true).
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recognizer.h"

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string num(double v);

std::string words_json(const std::vector<movra::Word>& words, bool with_confidence) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    const auto& w = words[i];
    if (i) out += ",";
    out += R"({"word":)" + json_string(w.text) + R"(,"start":)" + num(w.start) + R"(,"end":)" + num(w.end);
    if (with_confidence) out += R"(,"confidence":)" + num(w.confidence);
    out += "}";
  }
  return out + "]";
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

void emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void emit_event(const movra::Event& ev) {
  using K = movra::Event::Kind;
  switch (ev.kind) {
    case K::SpeechStart:
      emit(R"({"event":"speech_start","time":)" + num(ev.time) + "}");
      break;
    case K::Partial:
      emit(R"({"event":"partial","time":)" + num(ev.time) + R"(,"text":)" + json_string(ev.text) + R"(,"words":)" +
           words_json(ev.words, false) + "}");
      break;
    case K::Final:
      emit(R"({"event":"final","time":)" + num(ev.time) + R"(,"text":)" + json_string(ev.text) + R"(,"start":)" +
           num(ev.start) + R"(,"end":)" + num(ev.end) + R"(,"confidence":)" + num(ev.confidence) +
           R"(,"from_finalize":)" + (ev.from_finalize ? "true" : "false") + R"(,"words":)" +
           words_json(ev.words, true) + "}");
      break;
    case K::UtteranceEnd:
      emit(R"({"event":"utterance_end","time":)" + num(ev.time) + R"(,"last_word_end":)" + num(ev.last_word_end) + "}");
      break;
  }
}

int usage(const char* msg) {
  std::fprintf(stderr,
               "movra-recognizer: %s\nusage: movra-recognizer --lm FILE --dict FILE [--hmm DIR] [--warmup FILE.raw] "
               "[--framed] [--postspeech FRAMES] [--partial-ms MS] [--utterance-end-ms MS] [--fwdflat yes|no] "
               "[--bestpath yes|no] [--vad-threshold X] [--ps -name value]...\n",
               msg);
  return 2;
}

constexpr size_t kChunkBytes = 640 * sizeof(int16_t);  // 40 ms of 16 kHz s16le

// Hands audio to the recogniser in whole 40 ms chunks: results then do not depend on how the pipe
// split the audio.
class Feeder {
 public:
  explicit Feeder(movra::Recognizer& rec) : rec_(rec) {}

  void audio(const char* data, size_t n) {
    pending_.insert(pending_.end(), data, data + n);
    feed(pending_.size() / kChunkBytes * kChunkBytes);
  }
  // Feeds what is left short of a chunk (before a finalize, and at the end).
  void flush() { feed(pending_.size() / 2 * 2); }
  [[nodiscard]] double busy_ms() const { return busy_ms_; }

 private:
  void feed(size_t bytes) {
    if (bytes == 0) return;
    std::vector<int16_t> pcm(bytes / 2);
    std::memcpy(pcm.data(), pending_.data(), bytes);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bytes));
    const auto a = std::chrono::steady_clock::now();
    rec_.feed(pcm);
    busy_ms_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  }

  movra::Recognizer& rec_;
  std::vector<char> pending_;
  double busy_ms_ = 0;
};

// Reads --framed input: a type byte, a little-endian 32-bit length, the payload.
class FrameReader {
 public:
  FrameReader(movra::Recognizer& rec, Feeder& feeder) : rec_(rec), feeder_(feeder) {}

  // Returns an error text for input that is not frames.
  std::optional<std::string> add(const char* data, size_t n) {
    buf_.insert(buf_.end(), data, data + n);
    size_t off = 0;
    while (buf_.size() - off >= kHeader) {
      const auto* h = reinterpret_cast<const unsigned char*>(buf_.data() + off);
      const size_t len = h[1] | (h[2] << 8) | (h[3] << 16) | (static_cast<size_t>(h[4]) << 24);
      if (len > kMaxFrame) return "frame too long";
      if (buf_.size() - off < kHeader + len) break;
      const char* payload = buf_.data() + off + kHeader;
      if (h[0] == 'a') {
        feeder_.audio(payload, len);
      } else if (h[0] == 'f') {
        feeder_.flush();
        rec_.finalize();
      } else {
        return "unknown frame type";
      }
      off += kHeader + len;
    }
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(off));
    return std::nullopt;
  }

 private:
  static constexpr size_t kHeader = 5;
  static constexpr size_t kMaxFrame = 16u << 20;
  movra::Recognizer& rec_;
  Feeder& feeder_;
  std::vector<char> buf_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto t0 = std::chrono::steady_clock::now();
  movra::Options opts;
  opts.hmm = "/usr/share/pocketsphinx/model/en-us/en-us";
  std::string warmup;
  bool framed = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--hmm" && (v = value()))
      opts.hmm = v;
    else if (a == "--lm" && (v = value()))
      opts.lm = v;
    else if (a == "--dict" && (v = value()))
      opts.dict = v;
    else if (a == "--warmup" && (v = value()))
      warmup = v;
    else if (a == "--postspeech" && (v = value()))
      opts.postspeech_frames = std::max(5, std::atoi(v));
    else if (a == "--partial-ms" && (v = value()))
      opts.partial_interval_ms = std::max(40, std::atoi(v));
    else if (a == "--utterance-end-ms" && (v = value()))
      opts.utterance_end_ms = std::max(0, std::atoi(v));
    else if (a == "--framed")
      framed = true;
    else if (a == "--vad-threshold" && (v = value()))
      opts.vad_threshold = std::atof(v);
    else if (a == "--ps" && i + 2 < argc) {
      opts.extra.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (a == "--fwdflat" && (v = value()))
      opts.fwdflat = std::string(v) != "no";
    else if (a == "--bestpath" && (v = value()))
      opts.bestpath = std::string(v) != "no";
    else
      return usage(("bad argument " + a).c_str());
  }
  if (opts.lm.empty() || opts.dict.empty()) return usage("--lm and --dict are required");

  movra::Recognizer* created = nullptr;
  if (auto err = movra::Recognizer::create(opts, emit_event, &created)) {
    emit(R"({"event":"error","message":)" + json_string(*err) + "}");
    return 1;
  }
  const std::unique_ptr<movra::Recognizer> rec(created);
  if (!warmup.empty()) {
    std::ifstream f(warmup, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    rec->warm_up(pcm);
  }
  const double startup_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  emit(R"({"event":"ready","startup_ms":)" + num(startup_ms) + "}");

  Feeder feeder(*rec);
  FrameReader frames(*rec, feeder);
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = read(0, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!framed) {
      feeder.audio(buf.data(), static_cast<size_t>(n));
    } else if (auto err = frames.add(buf.data(), static_cast<size_t>(n))) {
      emit(R"({"event":"error","message":)" + json_string(*err) + "}");
      return 1;
    }
  }
  feeder.flush();
  rec->finish();
  const double audio = rec->audio_seconds();
  const double busy_ms = feeder.busy_ms();
  emit(R"({"event":"end","audio_seconds":)" + num(audio) + R"(,"busy_ms":)" + num(busy_ms) + R"(,"rtf":)" +
       num(audio > 0 ? busy_ms / 1000.0 / audio : 0) + "}");
  return 0;
}
