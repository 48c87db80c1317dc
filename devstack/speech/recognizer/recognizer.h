// A streaming wrapper around pocketsphinx: 16 kHz PCM in, speech events out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

namespace movra {

struct Word {
  std::string text;
  double start = 0;  // seconds since the stream began
  double end = 0;
  double confidence = 0;
};

struct Event {
  enum class Kind { SpeechStart, Partial, Final, UtteranceEnd } kind;
  double time = 0;             // seconds since the stream began (audio time)
  std::string text;            // Partial, Final
  double start = 0, end = 0;   // Final: span of the utterance's words
  double confidence = 0;       // Final
  std::vector<Word> words;     // Partial, Final
  bool from_finalize = false;  // Final: the answer to finalize()
  double last_word_end = 0;    // UtteranceEnd
};

struct Options {
  std::string hmm;
  std::string lm;
  std::string dict;
  int postspeech_frames = 50;  // end of speech after this much silence (10 ms frames)
  double vad_threshold = 2.0;  // speech/silence decision (pocketsphinx's -vad_threshold)
  int partial_interval_ms = 300;
  int utterance_end_ms = 0;  // UtteranceEnd after this gap without words following a final; 0: never
  bool fwdflat = true;       // second (flat-lexicon) pass: slower, a little more accurate
  bool bestpath = true;      // lattice best path: needed for word posteriors (confidence)
  std::vector<std::pair<std::string, std::string>> extra;  // further pocketsphinx options (-name value)
};

class Recognizer {
 public:
  using Sink = std::function<void(const Event&)>;

  // Returns an error text on failure.
  static std::optional<std::string> create(const Options& opts, Sink sink, Recognizer** out);
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Decodes a clip and forgets its words: the live cepstral normalisation then starts from the
  // same state for every decoder, so the same audio gives the same text.
  void warm_up(std::span<const int16_t> pcm);
  // Feeds audio; emits events as they happen. Any length; 640 samples (40 ms) is typical.
  void feed(std::span<const int16_t> pcm);
  // Ends the utterance in progress now, as if its speech had ended: always emits one Final marked
  // from_finalize (with no words when nothing was being said).
  void finalize();
  // End of the stream: finishes an utterance in progress.
  void finish();

  double audio_seconds() const { return static_cast<double>(samples_) / kRate; }

  static constexpr int kRate = 16000;

 private:
  Recognizer(ps_decoder_s* ps, cmd_ln_s* config, Options opts, Sink sink);
  void process(std::span<const int16_t> chunk);
  void end_utterance(bool from_finalize);
  std::vector<Word> words(bool with_confidence) const;
  // UtteranceEnd bookkeeping: called with the words of each new result.
  void words_seen(const std::vector<Word>& words);
  void check_utterance_end();

  ps_decoder_s* ps_;
  cmd_ln_s* config_;
  Options opts_;
  Sink sink_;
  uint64_t samples_ = 0;         // audio fed so far (excluding the warm-up)
  uint64_t warmup_samples_ = 0;  // audio decoded before the stream (the warm-up clip)
  bool in_utt_speech_ = false;
  std::string last_partial_;
  uint64_t last_partial_sample_ = 0;
  // After a final with words: when its UtteranceEnd is due, unless words follow before then.
  std::optional<double> last_word_end_;
};

}  // namespace movra
