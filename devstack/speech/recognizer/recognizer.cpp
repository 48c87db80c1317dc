#include "recognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace movra {
namespace {

// Filler and sentence markers that are not words of the transcript.
bool is_filler(const char* w) { return w == nullptr || w[0] == '<' || w[0] == '[' || std::strcmp(w, "<sil>") == 0; }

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
      "-hmm",
      opts.hmm,
      "-lm",
      opts.lm,
      "-dict",
      opts.dict,
      "-vad_postspeech",
      std::to_string(opts.postspeech_frames),
      "-vad_threshold",
      std::to_string(opts.vad_threshold),
      "-fwdflat",
      opts.fwdflat ? "yes" : "no",
      "-bestpath",
      opts.bestpath ? "yes" : "no",
      "-logfn",
      "/dev/null",
  };
  for (const auto& [name, value] : opts.extra) {
    args.push_back(name);
    args.push_back(value);
  }
  std::vector<char*> argv;
  argv.reserve(args.size());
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
        ev.words = words(false);  // word posteriors exist only once the utterance has ended
        words_seen(ev.words);
        sink_(ev);
      }
    }
  }
  if (!speech && in_utt_speech_) end_utterance(false);
  check_utterance_end();
}

std::vector<Word> Recognizer::words(bool with_confidence) const {
  std::vector<Word> out;
  logmath_t* lmath = ps_get_logmath(ps_);
  // Segment frames count from the decoder's first frame, warm-up included. The decoder may place
  // the first word a few frames early, in the warm-up's tail: the stream begins at 0.
  const double utt0 = -static_cast<double>(warmup_samples_) / kRate;
  for (ps_seg_t* seg = ps_seg_iter(ps_); seg != nullptr; seg = ps_seg_next(seg)) {
    const char* w = ps_seg_word(seg);
    if (is_filler(w)) continue;
    int sf = 0, ef = 0;
    ps_seg_frames(seg, &sf, &ef);
    Word word{
        .text = base_word(w), .start = std::max(0.0, utt0 + sf / 100.0), .end = std::max(0.0, utt0 + (ef + 1) / 100.0)};
    if (with_confidence) {
      int32 ascr = 0, lscr = 0, lback = 0;
      const double post = logmath_exp(lmath, ps_seg_prob(seg, &ascr, &lscr, &lback));
      word.confidence = std::isfinite(post) ? std::clamp(post, 0.0, 1.0) : 0.0;
    }
    out.push_back(std::move(word));
  }
  return out;
}

void Recognizer::words_seen(const std::vector<Word>& words) {
  if (!last_word_end_ || words.empty()) return;
  // Words again: an UtteranceEnd is due only when they began after the whole gap.
  const double due = *last_word_end_ + opts_.utterance_end_ms / 1000.0;
  if (words.front().start >= due) {
    Event ev = make_event(Event::Kind::UtteranceEnd, audio_seconds());
    ev.last_word_end = *last_word_end_;
    sink_(ev);
  }
  last_word_end_.reset();
}

void Recognizer::check_utterance_end() {
  // While speech goes on, its first words decide (words_seen).
  if (!last_word_end_ || in_utt_speech_) return;
  if (audio_seconds() < *last_word_end_ + opts_.utterance_end_ms / 1000.0) return;
  Event ev = make_event(Event::Kind::UtteranceEnd, audio_seconds());
  ev.last_word_end = *last_word_end_;
  last_word_end_.reset();
  sink_(ev);
}

void Recognizer::end_utterance(bool from_finalize) {
  ps_end_utt(ps_);
  Event ev = make_event(Event::Kind::Final, audio_seconds());
  ev.from_finalize = from_finalize;
  int32 score = 0;
  ev.text = clean_hyp(ps_get_hyp(ps_, &score));
  ev.words = words(true);
  if (!ev.words.empty()) {
    double conf_sum = 0;
    for (const Word& w : ev.words) conf_sum += w.confidence;
    ev.start = ev.words.front().start;
    ev.end = ev.words.back().end;
    ev.confidence = conf_sum / static_cast<double>(ev.words.size());
  }
  in_utt_speech_ = false;
  ps_start_utt(ps_);
  words_seen(ev.words);
  if (!ev.text.empty() || from_finalize) sink_(ev);
  if (!ev.words.empty() && opts_.utterance_end_ms > 0) last_word_end_ = ev.end;
}

void Recognizer::finalize() {
  if (in_utt_speech_) {
    end_utterance(true);
    return;
  }
  Event ev = make_event(Event::Kind::Final, audio_seconds());
  ev.from_finalize = true;
  ev.start = ev.end = ev.time;
  sink_(ev);
}

void Recognizer::finish() {
  if (in_utt_speech_) end_utterance(false);
  ps_end_utt(ps_);
}

}  // namespace movra
