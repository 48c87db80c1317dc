#include "recognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace movra {
namespace {

// Filler and sentence markers that are not words of the transcript.
bool is_filler(const char* w) {
  return w == nullptr || w[0] == '<' || w[0] == '[' || std::strcmp(w, "<sil>") == 0;
}

// "word(2)" -> "word": alternative pronunciations share the word.
std::string base_word(const char* w) {
  std::string s(w);
  if (auto p = s.find('('); p != std::string::npos && p > 0) s.resize(p);
  return s;
}

std::string clean_hyp(const char* hyp) {
  if (hyp == nullptr) return {};
  std::string out;
  const char* p = hyp;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (p == start) break;
    std::string w(start, p);
    if (w.empty() || w[0] == '<' || w[0] == '[') continue;
    if (auto k = w.find('('); k != std::string::npos && k > 0) w.resize(k);
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

Event make_event(Event::Kind kind, double time) {
  Event ev{};
  ev.kind = kind;
  ev.time = time;
  return ev;
}

}  // namespace

std::optional<std::string> Recognizer::create(const Options& opts, Sink sink, Recognizer** out) {
  std::vector<std::string> args = {
      "movra-recognizer",
      "-hmm", opts.hmm,
      "-lm", opts.lm,
      "-dict", opts.dict,
      "-vad_postspeech", std::to_string(opts.postspeech_frames),
      "-vad_threshold", std::to_string(opts.vad_threshold),
      "-fwdflat", opts.fwdflat ? "yes" : "no",
      "-bestpath", opts.bestpath ? "yes" : "no",
      "-logfn", "/dev/null",
  };
  for (const auto& [name, value] : opts.extra) {
    args.push_back(name);
    args.push_back(value);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
  if (config == nullptr) return "could not read the decoder settings (check -hmm, -lm, -dict and extra options)";
  ps_decoder_t* ps = ps_init(config);
  if (ps == nullptr) {
    cmd_ln_free_r(config);
    return "could not start the decoder (model, language model or dictionary unreadable)";
  }
  *out = new Recognizer(ps, config, opts, std::move(sink));
  return std::nullopt;
}

Recognizer::Recognizer(ps_decoder_s* ps, cmd_ln_s* config, Options opts, Sink sink)
    : ps_(ps), config_(config), opts_(std::move(opts)), sink_(std::move(sink)) {
  ps_start_utt(ps_);
}

Recognizer::~Recognizer() {
  ps_free(ps_);
  cmd_ln_free_r(config_);
}

void Recognizer::warm_up(std::span<const int16_t> pcm) {
  warmup_samples_ += pcm.size();
  ps_end_utt(ps_);
  ps_start_utt(ps_);
  for (size_t off = 0; off < pcm.size(); off += 640) {
    const size_t n = std::min<size_t>(640, pcm.size() - off);
    ps_process_raw(ps_, pcm.data() + off, n, FALSE, FALSE);
  }
  ps_end_utt(ps_);
  ps_start_utt(ps_);
  utt_start_sample_ = samples_;
  in_utt_speech_ = false;
}

void Recognizer::feed(std::span<const int16_t> pcm) {
  for (size_t off = 0; off < pcm.size(); off += 640) {
    const size_t n = std::min<size_t>(640, pcm.size() - off);
    process(pcm.subspan(off, n));
  }
}

void Recognizer::process(std::span<const int16_t> chunk) {
  ps_process_raw(ps_, chunk.data(), chunk.size(), FALSE, FALSE);
  samples_ += chunk.size();
  const bool speech = ps_get_in_speech(ps_) != 0;
  if (speech && !in_utt_speech_) {
    in_utt_speech_ = true;
    last_partial_.clear();
    last_partial_sample_ = samples_;
    sink_(make_event(Event::Kind::SpeechStart, audio_seconds()));
  }
  if (in_utt_speech_ && speech) {
    const uint64_t interval = static_cast<uint64_t>(opts_.partial_interval_ms) * kRate / 1000;
    if (samples_ - last_partial_sample_ >= interval) {
      int32 score = 0;
      std::string text = clean_hyp(ps_get_hyp(ps_, &score));
      if (!text.empty() && text != last_partial_) {
        last_partial_ = text;
        last_partial_sample_ = samples_;
        Event ev = make_event(Event::Kind::Partial, audio_seconds());
        ev.text = text;
        sink_(ev);
      }
    }
  }
  if (!speech && in_utt_speech_) end_utterance();
}

void Recognizer::end_utterance() {
  ps_end_utt(ps_);
  Event ev = make_event(Event::Kind::Final, audio_seconds());
  int32 score = 0;
  ev.text = clean_hyp(ps_get_hyp(ps_, &score));
  logmath_t* lmath = ps_get_logmath(ps_);
  // Segment frames count from the decoder's first frame, warm-up included.
  const double utt0 = -static_cast<double>(warmup_samples_) / kRate;
  double conf_sum = 0;
  for (ps_seg_t* seg = ps_seg_iter(ps_); seg != nullptr; seg = ps_seg_next(seg)) {
    const char* w = ps_seg_word(seg);
    if (is_filler(w)) continue;
    int sf = 0, ef = 0;
    ps_seg_frames(seg, &sf, &ef);
    int32 ascr = 0, lscr = 0, lback = 0;
    const double post = logmath_exp(lmath, ps_seg_prob(seg, &ascr, &lscr, &lback));
    Word word{.text = base_word(w), .start = utt0 + sf / 100.0, .end = utt0 + (ef + 1) / 100.0,
              .confidence = std::isfinite(post) ? std::clamp(post, 0.0, 1.0) : 0.0};
    conf_sum += word.confidence;
    ev.words.push_back(std::move(word));
  }
  if (!ev.words.empty()) {
    ev.start = ev.words.front().start;
    ev.end = ev.words.back().end;
    ev.confidence = conf_sum / ev.words.size();
  }
  in_utt_speech_ = false;
  ps_start_utt(ps_);
  utt_start_sample_ = samples_;
  if (!ev.text.empty()) sink_(ev);
}

void Recognizer::finish() {
  if (in_utt_speech_) end_utterance();
  ps_end_utt(ps_);
}

}  // namespace movra
