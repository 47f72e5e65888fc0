% QARSIM  Binary trellis detector with soft output (MEX module).
%
%   [paths, soft, cir] = qarsim(kandata, h, init, out, flags, hpoints)
%
%   Detects the binary symbols of one block received over a dispersive
%   channel with a trellis of 2^(taps-1) states, and returns one decision
%   and one reliability per received sample.
%
%   Arguments (kandata and h are required, the rest may be left out or
%   given as []):
%     kandata  received samples, a complex row or column vector
%     h        channel impulse response, complex (tap 1 weights the newest
%              symbol):
%                a vector of 2 to 9 taps            time-invariant channel
%                a taps x N matrix of N snapshots   time-variant channel,
%                                                   2 to 10 taps
%                a taps x numel(kandata) matrix     one CIR per sample,
%                                                   taken as given
%     init     known symbols at the start of the block (at most
%              numel(kandata)); a value above 0 stands for bit 1
%     out      known symbols at the end of the block (at most
%              numel(kandata)); see "Known symbols" below
%     flags    up to five option values, in this order:
%                1  symbols: 0 for {0, 1}, -1 for {-1, +1}       default 0
%                2  detector: 0 hard-decision Viterbi,
%                   1 soft-output Viterbi (Hagenauer),
%                   2 Max-Log-MAP                                default 1
%                3  alpha: the soft values of detector 1 are
%                   divided by it (0 counts as 0.001)            default 1
%                4  time-variant h: 0 interpolate between the
%                   snapshots, 1 also extrapolate towards both
%                   block ends                                   default 0
%                5  trace level, 0 none, 1 normal, 2 or more
%                   detailed                                     default 0
%     hpoints  the sample positions (counted from 0) of the N snapshots
%              of h, one per column; without them the snapshots are
%              spread evenly over the block
%
%   Results:
%     paths    the decided symbols, 0/1 or -1/+1, shaped like kandata
%     soft     one soft value per symbol, shaped like kandata (all 1 for
%              the hard-decision detector)
%     cir      the taps x numel(kandata) complex CIR the detector used,
%              column t for sample t
%
%   Known symbols. Every detector decides only paths through the known
%   symbols (paths holds their values there); their received samples
%   count like any other. Nothing is assumed about the symbols before the
%   block unless init is given. At the end of the block:
%     detector 0, 1  the decisions end in the known symbols; detector 1
%                    gives its last max(S/4, taps-1) samples (S =
%                    2^(taps-1) states), known ones among them, the soft
%                    value 1.0: no reliability, with or without out
%     detector 2     its recursions allow only the known bit at each end
%                    symbol: soft value 1e300 there (the last sample:
%                    0.0), and finite reliabilities before them that take
%                    the known symbols into account
%   With init, detector 2 also fixes its start state at 0: over the first
%   min(numel(init), taps-2) samples the trellis leaves state 0 only, and
%   their received values do not count there. qarsim_llr makes erasures
%   (LLR 0) of the samples without a reliability.
%
%   Complex data are required: make an array with a zero imaginary part
%   with complex(re, im), since a plain "+ 0i" leaves it real. Called with
%   fewer than two arguments, the module prints its usage text.
%
%   The Max-Log-MAP detector prints its four working matrices (branch
%   metrics of bit 0 and bit 1, forward and backward metrics) on every
%   call, one "%e " field per number; wrap the call in evalc to keep them
%   off the screen. With the environment variable QARSIM_DUMP set to "0"
%   it prints none of them, and every result and every other line stay the
%   same; any other value, or none, keeps the dump. The variable is read
%   at the start of each call:
%     setenv("QARSIM_DUMP", "0");   % no matrices from here on
%     unsetenv("QARSIM_DUMP");      % the dump again
%
%   The detectors run on the fastest instruction set the processor has
%   (AVX-512, AVX2, or plain code). The environment variable QARSIM_KERNEL,
%   read at the start of each call, forces one: "generic", "avx2" or
%   "avx512"; a variant the processor lacks, or any other value, gives the
%   fastest one it has. Every variant gives the same results, bit for bit:
%     setenv("QARSIM_KERNEL", "generic");   % plain code from here on
%
%   Examples:
%     % 1000 bits over a 3-tap channel with noise, soft-output Viterbi
%     bits = rand(1, 1000) > 0.5;
%     h = complex([1 0.5 0.2], [0.1 -0.3 0.1]);
%     y = filter(h, 1, double(bits)) + 0.1 * complex(randn(1, 1000), randn(1, 1000));
%     [paths, soft] = qarsim(y, h);
%     ber = mean(paths != bits)
%
%     % symmetric symbols, a channel given as two snapshots at samples
%     % 0 and 999, Max-Log-MAP, output captured
%     s = 2 * bits - 1;
%     H = [h.', 0.8 * h.'];
%     y = filter(h, 1, s) + 0.1 * complex(randn(1, 1000), randn(1, 1000));
%     evalc("[paths, soft, cir] = qarsim(y, H, [], [], [-1 2], [0 999]);");
%
%   A call that cannot be served (arguments that are not full double
%   arrays, samples or taps that are not finite, too few or too many
%   taps, more known symbols than samples, h-points that do not number
%   the snapshots, more storage than the machine has) prints a message
%   ending in "Quitting" and returns no results.
%
%   "test qarsim" runs the module's own tests, kept at the end of this
%   file: a known block decoded by every detector, noisy blocks checked
%   against an exhaustive search, and a refused call.
%
%   See also qarsim_ber, qarsim_llr, examples/qarsim_demo.m.

% The module's own tests, run by "test qarsim" wherever this file sits
% beside the module (the CMake build's folder, or an installed package).

%!shared h, bits
%! h = complex([1 0.6 -0.3], [0.2 -0.4 0.5]);
%! bits = [1 0 0 1 1 1 0 1 0 0 0 1 1 0 1 0 1 1 1 1 0 0 1 0];

%!test
%! % A known block without noise is decided exactly by every detector, for
%! % both symbol alphabets and both shapes of kandata. The two symbols
%! % before the block are unknown to the detector (its start state is free).
%! for offset = [0 -1]
%!   alphabet = [0 1];
%!   if offset == -1
%!     alphabet = [-1 1];
%!   end
%!   sent = alphabet([1 0 bits] + 1);
%!   y = filter(h, 1, sent);
%!   y = y(3:end);
%!   for detector = 0:2
%!     for column = [false true]
%!       yy = y;
%!       if column
%!         yy = y.';
%!       end
%!       evalc("[paths, soft, cir] = qarsim(yy, h, [], [], [offset detector]);");
%!       what = sprintf("offset %d, detector %d, column %d", offset, detector, column);
%!       assert(isequal(size(paths), size(yy)) && isequal(size(soft), size(yy)), what);
%!       assert(isequal(paths(:).', alphabet(bits + 1)), what);
%!       assert(isequal(cir, repmat(h.', 1, numel(y))), what);
%!     end
%!   end
%! end

%!test
%! % Noisy blocks of 10 samples: every detector decides the symbol sequence
%! % nearest to the samples in squared distance, found by trying all 2^12
%! % sequences of the block and of the two unknown symbols before it.
%! n = 10;
%! candidates = dec2bin(0:2^(n + 2) - 1) - '0';
%! % Deterministic noise, spread evenly (fractional parts of multiples of
%! % irrational numbers), scaled to the distance between the two symbols.
%! t = 1:n;
%! noises = { complex(mod(t * 0.6180339887, 1), mod(t * 0.4142135624, 1)) - (0.5 + 0.5i), ...
%!            complex(mod(t * 0.7320508076, 1), mod(t * 0.2360679775, 1)) - (0.5 + 0.5i), ...
%!            complex(mod(t * 0.3166247904, 1), mod(t * 0.6457513111, 1)) - (0.5 + 0.5i) };
%! differs = 0;
%! for offset = [0 -1]
%!   alphabet = [0 1];
%!   if offset == -1
%!     alphabet = [-1 1];
%!   end
%!   symbols = alphabet(candidates + 1);
%!   outputs = zeros(rows(candidates), n);
%!   for k = 1:3
%!     outputs = outputs + h(k) * symbols(:, (3:n + 2) - (k - 1));
%!   end
%!   for k = 1:numel(noises)
%!     y = filter(h, 1, alphabet([0 1 bits(1:n)] + 1));
%!     y = y(3:end) + 3 * (alphabet(2) - alphabet(1)) * noises{k};
%!     distance = sum(abs(outputs - y).^2, 2);
%!     [sorted, order] = sort(distance);
%!     assert(sorted(2) - sorted(1) > 1e-9);
%!     nearest = alphabet(candidates(order(1), 3:end) + 1);
%!     differs = differs + any(nearest != alphabet(bits(1:n) + 1));
%!     for detector = 0:2
%!       evalc("paths = qarsim(y, h, [], [], [offset detector]);");
%!       assert(isequal(paths, nearest), sprintf("offset %d, noise %d, detector %d", offset, k, detector));
%!     end
%!   end
%! end
%! % The noise is strong enough for the nearest sequence to differ from the
%! % one sent in most of the blocks.
%! assert(differs >= 4);

%!test
%! % A vector h of more than 9 taps is refused: the message ends in
%! % "Quitting" and the call creates no result.
%! y = complex(ones(1, 20), zeros(1, 20));
%! text = evalc("try, paths = qarsim(y, complex(ones(1, 10), zeros(1, 10))); catch err, end");
%! assert(! isempty(strfind(text, "Quitting")));
%! assert(! exist("paths", "var"));
%! assert(! isempty(strfind(err.message, "undefined")));

%!test
%! % Fewer than two arguments: the 25 lines of the usage text.
%! text = evalc("qarsim");
%! assert(numel(strfind(text, "\n")), 25);
%! start = "Error: not enough parameters \n Binary Viterbi-Algorithm with Soft-Output\n function";
%! assert(strncmp(text, start, numel(start)));
