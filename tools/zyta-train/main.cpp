// zyta-train: trains a boosted Haar-feature cascade for the engine from labelled pictures.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <zyta/cascade/training/trainer.h>
#include <zyta/file_contents.h>
#include <zyta/text_numbers.h>

namespace {

namespace zt = zyta::cascade::training;

// Printed unchanged by --help. The ranges it states are the ones main checks, and its exit
// statuses are the values that usage_error and main return.
const char kUsage[] =
    "usage: zyta-train --positives LABELS [--positives LABELS ...]\n"
    "                  --backgrounds LABELS [--backgrounds LABELS ...] --out CASCADE.xml "
    "[OPTIONS]\n"
    "\n"
    "Trains a boosted Haar-feature cascade (upright and 45-degree features of two and three\n"
    "rectangles, decision stumps, gentle boosting) in the layout the engine reads. Labels\n"
    "files are JSON lines {\"image\": \"FILE\", \"boxes\": [[left, top, right, bottom], ...]},\n"
    "pictures PNG, JPEG or PGM (a colour picture's blue bytes are used, as by the engine).\n"
    "Every box of the positives is one object; negatives are mined from the backgrounds\n"
    "(windows near their boxes left out) by running the cascade so far over them.\n"
    "\n"
    "A checkpoint is written after every stage; the same command goes on from it.\n"
    "\n"
    "  --positives LABELS        labelled objects (repeatable)\n"
    "  --backgrounds LABELS      pictures to mine negatives from (repeatable)\n"
    "  --out FILE                the cascade, rewritten after every stage\n"
    "  --checkpoint DIR          checkpoint folder (default: FILE without .xml + .training)\n"
    "  --header FILE             text for the cascade file's leading comment (licence)\n"
    "  --window W,H              base window (default 24,24)\n"
    "  --frame S,A               frame each hand in a window S times its box's longer side\n"
    "                            high, its palm centre (labels' \"centres\"; else the box's\n"
    "                            centre) in the middle across and A of the height down\n"
    "                            (default: the smallest window-shaped rectangle around the\n"
    "                            box)\n"
    "  --margin M                positive window: the framed window times M, about its\n"
    "                            centre (default 1)\n"
    "  --jitter N                extra shifted and scaled windows per box (default 2)\n"
    "  --no-mirror               no mirror images of the positives\n"
    "  --stages N                stages (default 20)\n"
    "  --min-hit-rate R          per stage (default 0.995)\n"
    "  --late-hit-rate N:R       the stages after the first N keep R of their positives\n"
    "  --late-backgrounds LABELS those stages also mine these pictures (repeatable)\n"
    "  --max-false-alarm R       per stage (default 0.5)\n"
    "  --max-weak N              weak classifiers per stage at most (default 100)\n"
    "  --depth D                 weak classifiers: 1 decision stumps (default), 2 trees with\n"
    "                            a second split under each side\n"
    "  --negatives N             negatives per stage (default: twice the positives)\n"
    "  --features N              candidate features drawn per stage (default 20000; 0 all)\n"
    "  --no-tilted               upright features only\n"
    "  --target-false-alarm R    stop once background windows pass this rarely (1e-6)\n"
    "  --seed N                  random seed (default 1)\n"
    "  --threads N               threads (default 2)\n"
    "  --max-minutes M           do not start a stage that would end past M minutes\n"
    "  --quiet                   no progress on standard error\n"
    "\n"
    "Exit status: 0 trained, 3 stopped at --max-minutes (run again to go on), 1 failed,\n"
    "2 bad arguments.\n";

// Every argument problem goes through here, so all of them exit with status 2.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "zyta-train: %s\n(zyta-train --help shows how to use it)\n",
                 message.c_str());
    return 2;
}

// Formats a duration as hours:minutes:seconds, rounded to the nearest second; e.g. 3725.6 s
// becomes 3726 and prints "1:02:06". A negative value prints "?".
std::string clock_text(double seconds) {
    if (seconds < 0) return "?";
    const long s = long(seconds + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

} // namespace

int main(int argc, char** argv) {
    // Options are read left to right. A repeated option overwrites the earlier value, except the
    // three label lists, which collect every occurrence.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Fields that no option sets keep TrainerOptions' own defaults.
    zt::TrainerOptions o;
    bool quiet = false;
    std::string header_file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help is shown only if it comes before any argument error, because errors return at once.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--no-mirror") {
            o.mirror = false;
            continue;
        }
        if (a == "--no-tilted") {
            o.tilted = false;
            continue;
        }
        if (a == "--quiet") {
            quiet = true;
            continue;
        }
        // Every option past the three flags takes the next argument as its value. So an unknown
        // option with nothing after it is reported as needing a value, not as unknown.
        if (i + 1 >= args.size()) return usage_error(a + " needs a value");
        const std::string& v = args[++i];
        // Both checkers parse v and accept it only within [lo, hi]. The negated comparisons in
        // real also turn away NaN, for which every comparison is false.
        auto whole = [&](long lo, long hi) -> std::optional<long> {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < lo || *n > hi) return std::nullopt;
            return long(*n);
        };
        auto real = [&](double lo, double hi) -> std::optional<double> {
            auto d = zyta::platform::parse_double(v);
            if (!d || !(*d >= lo) || !(*d <= hi)) return std::nullopt;
            return *d;
        };
        if (a == "--positives") {
            o.positives.push_back(v);
        } else if (a == "--backgrounds") {
            o.backgrounds.push_back(v);
        } else if (a == "--late-backgrounds") {
            o.late_backgrounds.push_back(v);
        } else if (a == "--out") {
            o.out = v;
        } else if (a == "--checkpoint") {
            o.checkpoint = v;
        } else if (a == "--header") {
            header_file = v;
        } else if (a == "--window") {
            // Without a comma, substr(0, npos) is the whole text and h stays empty, so "24" alone
            // is refused; "20,32" gives a 20 x 32 window.
            const auto comma = v.find(',');
            auto w = zyta::platform::parse_int(v.substr(0, comma));
            auto h = comma == std::string::npos ? std::nullopt
                                                : zyta::platform::parse_int(v.substr(comma + 1));
            if (!w || !h || *w < 6 || *h < 6 || *w > 64 || *h > 64)
                return usage_error("--window takes W,H from 6 to 64");
            o.window_width = int(*w);
            o.window_height = int(*h);
        } else if (a == "--frame") {
            const auto comma = v.find(',');
            // The same split applies to S,A: "1.5,0.3" asks for a window 1.5 times the box's
            // longer side, with the palm centre 0.3 of its height down.
            auto scale = zyta::platform::parse_double(v.substr(0, comma));
            auto anchor = comma == std::string::npos
                              ? std::nullopt
                              : zyta::platform::parse_double(v.substr(comma + 1));
            if (!scale || !anchor || !(*scale >= 0.5) || !(*scale <= 4) || !(*anchor >= 0) ||
                !(*anchor <= 1))
                return usage_error("--frame takes S,A: S from 0.5 to 4, A from 0 to 1");
            o.framing = {*scale, *anchor};
        } else if (a == "--margin") {
            auto d = real(0.5, 3);
            if (!d) return usage_error("--margin takes a number from 0.5 to 3");
            o.margin = *d;
        } else if (a == "--jitter") {
            auto n = whole(0, 50);
            if (!n) return usage_error("--jitter takes 0 to 50");
            o.jitter = int(*n);
        } else if (a == "--stages") {
            auto n = whole(1, 100);
            if (!n) return usage_error("--stages takes 1 to 100");
            o.stages = int(*n);
        } else if (a == "--min-hit-rate") {
            auto d = real(0.5, 1);
            if (!d) return usage_error("--min-hit-rate takes a number from 0.5 to 1");
            o.min_hit_rate = *d;
        } else if (a == "--late-hit-rate") {
            const auto colon = v.find(':');
            // N is parsed as an integer and R as a real; "10:0.98" makes the stages after the
            // first 10 keep 0.98 of their positives.
            auto n = zyta::platform::parse_int(v.substr(0, colon));
            auto d = colon == std::string::npos ? std::nullopt
                                                : zyta::platform::parse_double(v.substr(colon + 1));
            if (!n || !d || *n < 0 || *n > 100 || !(*d >= 0.5) || !(*d <= 1))
                return usage_error(
                    "--late-hit-rate takes N:R, N from 0 to 100 and R from 0.5 to 1");
            o.late_from = int(*n);
            o.late_hit_rate = *d;
        } else if (a == "--max-false-alarm") {
            auto d = real(0.01, 0.99);
            if (!d) return usage_error("--max-false-alarm takes a number from 0.01 to 0.99");
            o.max_false_alarm = *d;
        } else if (a == "--max-weak") {
            auto n = whole(1, 10000);
            if (!n) return usage_error("--max-weak takes 1 to 10000");
            o.max_weak = int(*n);
        } else if (a == "--depth") {
            auto n = whole(1, 2);
            if (!n) return usage_error("--depth takes 1 or 2");
            o.tree_depth = int(*n);
        } else if (a == "--negatives") {
            // The lower bound of 10 applies only when the option is given; otherwise the count is
            // left to the trainer.
            auto n = whole(10, 10000000);
            if (!n) return usage_error("--negatives takes 10 to 10000000");
            o.negatives = int(*n);
        } else if (a == "--features") {
            // 0 is accepted and, as the usage says, draws all candidate features.
            auto n = whole(0, 100000000);
            if (!n) return usage_error("--features takes a whole number from 0");
            o.features = int(*n);
        } else if (a == "--target-false-alarm") {
            auto d = real(0, 1);
            if (!d) return usage_error("--target-false-alarm takes a number from 0 to 1");
            o.target_false_alarm = *d;
        } else if (a == "--seed") {
            // Only negative seeds are refused; the value is stored as uint64_t.
            auto n = whole(0, 0x7fffffffffffffffL);
            if (!n) return usage_error("--seed takes a whole number from 0");
            o.seed = uint64_t(*n);
        } else if (a == "--threads") {
            auto n = whole(1, 64);
            if (!n) return usage_error("--threads takes 1 to 64");
            o.threads = int(*n);
        } else if (a == "--max-minutes") {
            auto d = real(0, 100000);
            if (!d) return usage_error("--max-minutes takes a number from 0");
            o.max_minutes = *d;
        } else {
            // Anything not matched above ends the run with status 2.
            return usage_error("unknown option " + a);
        }
    }
    // Required inputs are checked only after all arguments are read, so their order on the command
    // line does not matter.
    if (o.positives.empty()) return usage_error("--positives LABELS is needed");
    if (o.backgrounds.empty()) return usage_error("--backgrounds LABELS is needed");
    if (o.out.empty()) return usage_error("--out FILE is needed");
    // Late backgrounds are mined only by the stages after the first late_from, so a late_from of 0
    // is refused together with them.
    if (!o.late_backgrounds.empty() && o.late_from == 0)
        return usage_error("--late-backgrounds needs --late-hit-rate N:R with N above 0");
    // For the default checkpoint folder, a trailing ".xml" is dropped only when something precedes
    // it: --out hand.xml gives hand.training, and --out cascade gives cascade.training.
    if (o.checkpoint.empty()) {
        std::string base = o.out;
        if (base.size() > 4 && base.substr(base.size() - 4) == ".xml") base.resize(base.size() - 4);
        o.checkpoint = base + ".training";
    }
    if (!header_file.empty()) {
        std::string error;
        auto text = zyta::platform::read_file_text(header_file, error);
        if (!text) {
            std::fprintf(stderr, "zyta-train: cannot read %s (%s)\n", header_file.c_str(),
                         error.c_str());
            return 1;
        }
        o.header = std::move(*text);
        // The header becomes the cascade file's leading comment, and an XML comment cannot contain
        // "--", so such text is refused instead of being written.
        if (o.header.find("--") != std::string::npos) {
            std::fprintf(stderr, "zyta-train: %s: a comment cannot hold \"--\"\n",
                         header_file.c_str());
            return 1;
        }
    }

    // Holds the stage of the last progress line, -1 before the first, so a newline separates
    // stages without a blank line at the start.
    int last_stage = -1;
    // The trainer calls this as it goes. Each call rewrites one status line in place with \r, and
    // the trailing spaces cover anything a longer earlier line left behind.
    auto progress = [&](const zt::Progress& p) {
        if (quiet) return;
        // A new stage number ends the previous stage's line, so its last state stays on screen.
        if (p.stage != last_stage && last_stage >= 0) std::fputc('\n', stderr);
        last_stage = p.stage;
        // Boosting reports carry the weak count, the rates and the time left; every other phase
        // shows only its name and the elapsed time.
        if (p.what == "boosting")
            std::fprintf(stderr,
                         "\rstage %d/%d  weak %3d  hit rate %.4f  false alarm %.4f  %s elapsed, "
                         "about %s left   ",
                         p.stage, p.stages, p.weak, p.hit_rate, p.false_alarm,
                         clock_text(p.elapsed_seconds).c_str(), clock_text(p.left_seconds).c_str());
        else
            std::fprintf(stderr, "\rstage %d/%d  %s  %s elapsed                    ", p.stage,
                         p.stages, p.what.c_str(), clock_text(p.elapsed_seconds).c_str());
        std::fflush(stderr);
    };
    // Training runs here, and the options built above are its whole input.
    zt::TrainingOutcome outcome = zt::train_cascade(o, progress);
    // Ends the last \r status line before the summary is printed.
    if (!quiet) std::fputc('\n', stderr);
    // Trainer failures exit with status 1 and the trainer's own message.
    if (!outcome.ok) {
        std::fprintf(stderr, "zyta-train: %s\n", outcome.message.c_str());
        return 1;
    }
    // The per-stage table goes to standard output, separate from the progress on standard error,
    // so it can be redirected on its own.
    std::printf("stage  weak  hit rate  false alarm  acceptance   seconds\n");
    // Acceptance is printed with %g, which switches to exponent form for small values such as
    // 1e-06.
    for (const auto& r : outcome.reports)
        std::printf("%5d  %4d  %8.4f  %11.4f  %10.3g  %8.1f\n", r.stage, r.weak, r.hit_rate,
                    r.false_alarm, r.acceptance, r.seconds);
    std::printf("%s: %zu stages (%s)\n", o.out.c_str(), outcome.cascade.stages.size(),
                outcome.message.c_str());
    // Stopped at the time limit: not finished, the checkpoint goes on.
    return outcome.finished ? 0 : 3;
}
