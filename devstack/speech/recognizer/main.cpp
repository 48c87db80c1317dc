// movra-recognizer: reads 16 kHz mono s16le PCM on stdin, writes one JSON object per line on
// stdout: {"event":"ready"}, {"event":"speech_start"}, {"event":"partial"}, {"event":"final"},
// and {"event":"end"} when stdin closes. Spawned by devstack once per transcription socket.
//
//   movra-recognizer --lm FILE --dict FILE [--hmm DIR] [--warmup FILE.raw]
//                    [--postspeech FRAMES] [--partial-ms MS] [--fwdflat yes|no] [--bestpath yes|no]
//                    [--vad-threshold X]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recognizer.h"

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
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
      emit("{\"event\":\"speech_start\",\"time\":" + num(ev.time) + "}");
      break;
    case K::Partial:
      emit("{\"event\":\"partial\",\"time\":" + num(ev.time) + ",\"text\":" + json_string(ev.text) + "}");
      break;
    case K::Final: {
      std::string words = "[";
      for (size_t i = 0; i < ev.words.size(); ++i) {
        const auto& w = ev.words[i];
        if (i) words += ",";
        words += "{\"word\":" + json_string(w.text) + ",\"start\":" + num(w.start) + ",\"end\":" + num(w.end) +
                 ",\"confidence\":" + num(w.confidence) + "}";
      }
      words += "]";
      emit("{\"event\":\"final\",\"time\":" + num(ev.time) + ",\"text\":" + json_string(ev.text) + ",\"start\":" +
           num(ev.start) + ",\"end\":" + num(ev.end) + ",\"confidence\":" + num(ev.confidence) + ",\"words\":" + words + "}");
      break;
    }
  }
}

int usage(const char* msg) {
  std::fprintf(stderr, "movra-recognizer: %s\nusage: movra-recognizer --lm FILE --dict FILE [--hmm DIR] [--warmup FILE.raw] [--postspeech FRAMES] [--partial-ms MS] [--fwdflat yes|no] [--bestpath yes|no] [--vad-threshold X] [--ps -name value]...\n", msg);
  return 2;
}

}  // namespace

constexpr size_t kChunkBytes = 640 * 2;  // 40 ms of 16 kHz s16le

int main(int argc, char** argv) {
  const auto t0 = std::chrono::steady_clock::now();
  movra::Options opts;
  opts.hmm = "/usr/share/pocketsphinx/model/en-us/en-us";
  std::string warmup;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--hmm" && (v = value())) opts.hmm = v;
    else if (a == "--lm" && (v = value())) opts.lm = v;
    else if (a == "--dict" && (v = value())) opts.dict = v;
    else if (a == "--warmup" && (v = value())) warmup = v;
    else if (a == "--postspeech" && (v = value())) opts.postspeech_frames = std::max(5, std::atoi(v));
    else if (a == "--partial-ms" && (v = value())) opts.partial_interval_ms = std::max(40, std::atoi(v));
    else if (a == "--vad-threshold" && (v = value())) opts.vad_threshold = std::atof(v);
    else if (a == "--ps" && i + 2 < argc) {
      opts.extra.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    }
    else if (a == "--fwdflat" && (v = value())) opts.fwdflat = std::string(v) != "no";
    else if (a == "--bestpath" && (v = value())) opts.bestpath = std::string(v) != "no";
    else return usage(("bad argument " + a).c_str());
  }
  if (opts.lm.empty() || opts.dict.empty()) return usage("--lm and --dict are required");

  movra::Recognizer* rec = nullptr;
  if (auto err = movra::Recognizer::create(opts, emit_event, &rec)) {
    emit("{\"event\":\"error\",\"message\":" + json_string(*err) + "}");
    return 1;
  }
  if (!warmup.empty()) {
    std::ifstream f(warmup, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    rec->warm_up(pcm);
  }
  const double startup_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  emit("{\"event\":\"ready\",\"startup_ms\":" + num(startup_ms) + "}");

  std::vector<char> pending;
  std::vector<char> buf(1 << 16);
  double busy_ms = 0;
  for (;;) {
    const ssize_t n = read(0, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.insert(pending.end(), buf.begin(), buf.begin() + n);
    // Whole 40 ms chunks only: results then do not depend on how the pipe split the audio.
    const size_t usable = pending.size() / kChunkBytes * kChunkBytes;
    if (usable == 0) continue;
    std::vector<int16_t> pcm(usable / 2);
    std::memcpy(pcm.data(), pending.data(), usable);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(usable));
    const auto a = std::chrono::steady_clock::now();
    rec->feed(pcm);
    busy_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  }
  if (pending.size() >= 2) {
    std::vector<int16_t> tail(pending.size() / 2);
    std::memcpy(tail.data(), pending.data(), tail.size() * 2);
    rec->feed(tail);
  }
  rec->finish();
  const double audio = rec->audio_seconds();
  emit("{\"event\":\"end\",\"audio_seconds\":" + num(audio) + ",\"busy_ms\":" + num(busy_ms) +
       ",\"rtf\":" + num(audio > 0 ? busy_ms / 1000.0 / audio : 0) + "}");
  delete rec;
  return 0;
}
