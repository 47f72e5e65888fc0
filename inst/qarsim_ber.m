function [r, cal] = qarsim_ber(h, ebn0_db, varargin)
% QARSIM_BER  Bit-error-rate campaign of qarsim over a channel.
%
%   r = qarsim_ber(h, ebn0_db, name, value, ...)
%   r = qarsim_ber([], ebn0_db, 'profile', dB, name, value, ...)
%   [r, cal] = qarsim_ber(...)
%
%   Sends blocks of random bits over the channel h with white Gaussian
%   noise at every Eb/N0 of ebn0_db (dB), decodes them as qarsim does and
%   counts the bit and block errors, point by point, until the point has
%   'min_errors' bit errors or 'max_bits' bits, whichever comes first. The
%   blocks are drawn, decoded and counted by the campaign core
%   (qarsim_ber_core, in C++, on 'workers' threads), in chunks of a few
%   tenths of a second: Ctrl-C, the progress lines and the save file act
%   between chunks.
%
%   h is given as qarsim takes it: a vector of 2 to 9 taps (tap 1 weights
%   the newest symbol), a taps x snapshots matrix (2 to 10 taps) with
%   optional 'hpoints' and 'interpolation', or a taps x 'block' matrix, one
%   CIR per sample. Real taps, and taps of any numeric class, are accepted;
%   so is one tap (a scalar h), which the detector gets with a second tap
%   of zero. With h = [] and 'profile' the channel fades: see Fading
%   channels below.
%
%   Options (name, value; names in any case):
%     'detector'     0 hard-decision Viterbi, 1 soft-output Viterbi,
%                    2 Max-Log-MAP, or a list of them to compare on the
%                    same blocks                                 default 1
%     'block'        samples per block                        default 1000
%     'min_errors'   bit errors that end a point (Inf: never)  default 100
%     'max_bits'     bits that end a point (Inf: never; a point then ends
%                    at min_errors, at the latest after 2^32 blocks, all
%                    that its 32-bit block index can key)      default 1e6
%     'seed'         integer 0 .. 2^32-1                         default 1
%     'symbols'      'bpsk' for {-1, +1}, 'onoff' for {0, 1} default 'bpsk'
%     'tails'        n, or [n_start n_end]: known bit-0 symbols at the
%                    start and at the end of every block, given to qarsim
%                    as init and out; they are not counted   default 0
%     'alpha'        flag 3 of qarsim (scales detector 1's soft values)
%                                                              default 1
%     'hpoints'      sample positions of the snapshots of a matrix h, or
%                    of the snapshots of a fading channel
%     'interpolation' flag 4 of qarsim for a matrix h and for snapshots
%                                                              default 0
%     'workers'      threads of the campaign core; 0 or 'all' for all
%                    cores; a count above the cores prints a one-line
%                    note and uses the cores                     default 0
%     'progress'     print the table while running, and during a long
%                    point a line at most every 5 s with the throughput
%                    and an estimate of the time left (a number other
%                    than 0 and 1: an update every that many seconds)
%                                                            default true
%     'confidence'   level of the intervals in ci             default 0.95
%     'calibration'  true, or the bin edges of |LLR|: count the errors per
%                    reliability bin (second result cal) and, with
%                    'progress', print them summed over the points
%                                          default: true with two results
%     'task', 'tasks'  compute only task k of n shares of the blocks
%     'save'         file: the campaign's state saved there (save -v7)
%                    after every chunk and at the end
%     'resume'       true: continue the campaign saved in 'save'
%                                                           default false
%   A fading channel, h = []:
%     'profile'      the tap powers in dB of a symbol-spaced power-delay
%                    profile, 1 to 10 taps
%     'doppler'      fD*T, the Doppler frequency times the symbol time,
%                    0 <= fD*T < 0.5 (a tap is sampled once per symbol);
%                    0: block fading, one CIR per block          default 0
%     'rice'         K factor (linear), one, or one per tap; 0: Rayleigh
%                                                                default 0
%     'csi'          what the detector is given: 'perfect' (the true CIR
%                    per sample), 'snapshots' (of the true CIR, at
%                    'hpoints' or spread evenly, with 'interpolation' as
%                    for a matrix h) or 'static' (one snapshot, at the
%                    block's centre)                      default 'perfect'
%     'snapshots'    how many snapshots with 'csi', 'snapshots' default 3
%     'csi_error'    the variance of a complex Gaussian error added to
%                    every tap of every snapshot given, relative to the
%                    tap's mean power                            default 0
%   The options of a fading channel are refused with a fixed h (other than
%   at their defaults), and 'hpoints' with a profile go with 'csi',
%   'snapshots' only, one per snapshot.
%
%   Errors carry identifiers, for try/catch: qarsim:ber:notEnoughInputs,
%   qarsim:ber:optionPairs (options not in name, value pairs),
%   qarsim:ber:unknownOption, qarsim:ber:badOption (a value refused; the
%   message names the option), qarsim:ber:badChannel (h),
%   qarsim:ber:badEbN0 and qarsim:ber:moduleRefused (qarsim refused the
%   channel or a call; the message gives the module's own words).
%
%   Eb/N0. Eb is the mean energy per bit at the receiver: the mean over the
%   block's samples of sum_k |h_k(t)|^2 (the CIR qarsim forms per sample)
%   times the mean symbol energy, 1 for 'bpsk' and 1/2 for 'onoff' (equally
%   likely 0 and 1); for a fading channel the profile's mean energy, the
%   sum of the tap powers 10^(dB/10), times the same symbol energy. N0 is
%   the variance of the complex noise per sample, N0/2 per real dimension.
%   One bit per symbol; tail symbols are not charged to Eb. So for one tap
%   the bound is 0.5*erfc(sqrt(Eb/N0)) for 'bpsk' and 0.5*erfc(sqrt(Eb/N0/2))
%   for 'onoff', 3 dB further right; over one Rayleigh tap with 'bpsk' it is
%   0.5*(1 - sqrt(g/(1+g))), g = Eb/N0. Each block also has taps-1 symbols
%   before it (random, or bit 0 when the start is known), so its first
%   samples see a full channel memory.
%
%   Fading channels. h = [] with 'profile': a symbol-spaced power-delay
%   profile, tap k of mean power 10^(profile(k)/10), Rayleigh or, with a K
%   factor, Rician (a line-of-sight part of power K/(K+1) of the tap's,
%   with a random phase, and a scattered part of power 1/(K+1)). With
%   'doppler' 0 every block has one random CIR (block fading); with
%   'doppler' fD*T > 0 the taps change within the block, each tap's
%   scattered part an independent sum of 16 complex sinusoids of Doppler
%   frequencies fD*cos(2*pi*(m+u)/16) and random phases, u random per block
%   and tap: over the blocks its autocorrelation is J0(2*pi*fD*T*lag),
%   Clarke's spectrum (the line of sight turns at fD*cos(a), a random).
%   All of it comes from the block's key, so a block stands alone. A one-tap
%   profile gets a second tap of zero for the detector. What the detector
%   is given ('csi'): 'perfect', the true CIR of every sample; 'snapshots',
%   'snapshots' snapshots of the true CIR at the samples where qarsim pins
%   them (at 'hpoints', or spread evenly), which qarsim then interpolates
%   or, with 'interpolation', 1, side-extrapolates; 'static', one snapshot
%   at the block's centre, sample floor((block-1)/2) from 0, for every
%   sample. 'csi_error' adds to every tap of every snapshot a complex
%   Gaussian error of that variance times the tap's mean power. H-points
%   that qarsim would replace or hand over to the other method are refused.
%   qarsim_ber_block returns any block with its true CIR and what the
%   detector was given.
%
%   Reproducible: every block's bits, noise and fading come from a
%   counter-based generator keyed by (seed, point, block index), built from
%   integer operations, the IEEE-754 basic operations and the square root
%   alone (Box-Muller with a logarithm, sine and cosine of its own), so that
%   every machine, compiler and kernel variant draws the same samples bit
%   for bit; the global random generators are neither used nor disturbed.
%   r.settings.generator names it. The stopping rule is applied per
%   detector in block order: a point stops after the first block at which
%   that detector's errors reach 'min_errors', or after
%   B = ceil(max_bits / counted bits per block) blocks. Blocks decoded
%   beyond the stop (a chunk is decoded whole) are not counted, so the
%   counts do not depend on 'workers'.
%
%   A cluster: with 'task', k, 'tasks', n each point's B blocks are split
%   into n contiguous shares, task k taking blocks floor((k-1)*B/n) to
%   floor(k*B/n)-1 (from 0); 'min_errors' then applies within the task
%   alone. With 'min_errors', Inf the n saved results added up by
%   qarsim_ber_merge equal the serial run count for count. Every task needs
%   a save file of its own: a file that holds another task is refused.
%
%   Saving and resuming. With 'save', the file is written before the first
%   block (a file that cannot be written is refused there), after every
%   chunk and at the end, each time whole: into a temporary file beside it
%   (name.part), then renamed over it. It holds r (the finished points, the
%   running point still zero), cal with 'calibration', and campaign: the
%   point running and its counts so far (point, counts, calSums) and
%   complete (false until the end). After Ctrl-C, a killed process or a
%   preempted cluster task, the same call with 'resume', true continues
%   from there, and the final counts equal those of an uninterrupted run;
%   a file of another campaign (other settings or generator) is refused.
%   Memory does not grow with 'max_bits': a chunk's arrays only.
%
%   The module's calls that set the campaign up (the checks of h and the
%   detectors) run with QARSIM_DUMP=0, and the caller's setting comes back
%   afterwards, also when a call fails; the campaign core prints nothing.
%
%   Result r, per point (rows) and detector (columns):
%     ebn0_db (points x 1), detector (1 x detectors), bits, errors, ber,
%     blocks, block_errors, bler, seconds (time spent in the detector,
%     summed over threads), ci (points x detectors x 2: low, high, the
%     Wilson score interval of ber at 'confidence'), settings (everything
%     the run used: the options, h, eb, n0 per point, bits_per_block,
%     blocks_per_point, first_block and last_block of the task,
%     generator). The interval takes the bits as independent; a trellis
%     detector's errors come in bursts (and a fading channel's in the
%     blocks of deep fades), so over a handful of blocks it is too narrow:
%     ask for enough errors that a point spans many blocks.
%   cal, with 'calibration': edges (1 x bins+1, of |LLR|), count, errors,
%     predicted (points x detectors x bins: bits in the bin, errors among
%     them, the errors their LLRs predict, sum of 1/(1+exp(|LLR|))),
%     observed and expected (errors / count and predicted / count). LLRs as
%     qarsim_llr forms them with the point's N0; detector 0 has none.
%
%   Example:
%     r = qarsim_ber([1 0.5], 0:2:6, 'detector', [0 2], 'max_bits', 2e4);
%     disp([r.ebn0_db, r.ber])
%
%   See also qarsim, qarsim_ber_merge, qarsim_ber_plot, qarsim_llr.

  if nargin < 2
    error('qarsim:ber:notEnoughInputs', 'qarsim_ber: needs h and ebn0_db');
  end
  o = ber_options(varargin, nargout);
  if isempty(ebn0_db) || ~isnumeric(ebn0_db) || ~isreal(ebn0_db) || ~all(isfinite(ebn0_db(:)))
    error('qarsim:ber:badEbN0', 'qarsim_ber: ebn0_db must be a vector of finite real numbers');
  end
  % Integer and single values in double: the noise is computed in double.
  ebn0_db = full(double(ebn0_db(:)));
  cfg = ber_channel_setup(ber_channel_check(h, o), o);
  npoints = numel(ebn0_db);
  nd = numel(o.detector);
  counted = o.block - o.tails(1) - o.tails(2);
  blocksPerPoint = ceil(o.max_bits / counted);
  if isinf(blocksPerPoint)
    % 'max_bits', Inf: a point ends at 'min_errors' alone, or after the
    % 2^32 blocks its 32-bit block index can key.
    first = 0;
    last = 4294967295;
  else
    first = floor((o.task - 1) * blocksPerPoint / o.tasks);
    last = floor(o.task * blocksPerPoint / o.tasks) - 1;
  end

  n0 = cfg.eb ./ 10 .^ (ebn0_db / 10);
  usable = isfinite(n0) & n0 > 0;
  if ~all(usable)
    x = ebn0_db(find(~usable, 1));
    error('qarsim:ber:badEbN0', 'qarsim_ber: ebn0_db %g dB leaves no usable noise variance (N0 = %g)', ...
          x, cfg.eb / 10 ^ (x / 10));
  end
  settings = o;
  settings.h = h;
  settings.ebn0_db = ebn0_db;
  settings.eb = cfg.eb;
  settings.n0 = n0;
  settings.bits_per_block = counted;
  settings.blocks_per_point = blocksPerPoint;
  settings.first_block = first;
  settings.last_block = last;
  settings.generator = qarsim_ber_core(3);
  if exist('OCTAVE_VERSION', 'builtin')
    settings.host = ['Octave ' OCTAVE_VERSION];
  else
    settings.host = ['MATLAB ' version];
  end
  settings.date = datestr(now, 31);

  r.ebn0_db = ebn0_db;
  r.detector = o.detector(:).';
  r.bits = zeros(npoints, nd);
  r.errors = zeros(npoints, nd);
  r.ber = zeros(npoints, nd);
  r.blocks = zeros(npoints, nd);
  r.block_errors = zeros(npoints, nd);
  r.bler = zeros(npoints, nd);
  r.seconds = zeros(npoints, nd);
  r.ci = zeros(npoints, nd, 2);
  r.settings = settings;
  nbins = numel(cfg.edges) - 1;
  calSums = zeros(npoints, nd, max(nbins, 0), 3);

  if isempty(cfg.fading)
    probe_module(cfg, o);
  end

  % Where the campaign stands: the points finished, and the counts of the
  % running one (resumed from the save file, or from nothing).
  state.point = 1;
  state.counts = [];
  if ~isempty(o.save)
    [r, calSums, state] = prepare_save(o, r, calSums, state);
  end

  workers = o.workers;
  if o.progress
    print_header(o, workers, first, last, blocksPerPoint);
  end
  started = tic;
  for p = state.point:npoints
    if p == state.point && ~isempty(state.counts)
      counts = state.counts;
    else
      counts = [zeros(1, 4 * nd), ones(1, nd), zeros(1, nd * max(nbins, 0) * 3)];
    end
    saver = [];
    if ~isempty(o.save)
      saver = @(counts) save_campaign(o, ber_finish(r), calSums, cfg, p, counts, false);
    end
    [c, cs] = run_point(cfg, p, n0(p), first, last, o, workers, ebn0_db(p), started, counts, saver);
    r.bits(p, :) = c.blocks * counted;
    r.errors(p, :) = c.errors;
    r.blocks(p, :) = c.blocks;
    r.block_errors(p, :) = c.blockErrors;
    r.seconds(p, :) = c.seconds;
    if nbins > 0
      calSums(p, :, :, :) = cs;
    end
    if o.progress
      r = ber_finish(r);
      print_point(r, p, c.wall, toc(started));
    end
  end
  r = ber_finish(r);
  cal = [];
  if nbins > 0
    cal = ber_calibration(cfg.edges, calSums, o.detector);
    if o.progress
      print_calibration(cal);
    end
  end
  if ~isempty(o.save)
    save_campaign(o, r, calSums, cfg, npoints + 1, [], true);
  end
end

% ---------------------------------------------------------------------------
function probe_module(cfg, o)
  % One short call per detector: a call the module refuses ends the
  % campaign here with the module's own reason. The dump is off for these
  % calls, and the caller's setting comes back whatever happens.
  restore = ber_dump_off(); %#ok<NASGU>
  y = complex(ones(1, o.block), ones(1, o.block));
  for kind = cfg.detectors
    flags = cfg.flags;
    flags(2) = kind;
    [paths, text] = ber_module_call('the call', y, cfg.h, cfg.init, cfg.out, flags, cfg.hpoints);
    if ~isequal(size(paths), size(y))
      error('qarsim:ber:moduleRefused', 'qarsim_ber: qarsim refused the call:\n%s', text);
    end
  end
end

% ---------------------------------------------------------------------------
function [c, cs] = run_point(cfg, p, n0, first, last, o, workers, ebn0, started, counts, saver)
  % Decodes blocks first, first+1, ... in chunks of the campaign core (a few
  % tenths of a second each) until each detector's stopping rule holds; the
  % core counts every chunk's blocks in block order onto the counts so far.
  % After every chunk the counts go to saver (when given).
  nd = numel(o.detector);
  total = last - first + 1;
  nbins = numel(cfg.edges) - 1;
  args = ber_core_arguments(cfg, p, n0, o, total);
  if total <= 0
    counts(4 * nd + 1:5 * nd) = 0;
  end
  perBlock = NaN;      % wall seconds per block, once measured
  pointStart = tic;
  lastNote = tic;
  doneAtStart = max(counts(nd + 1:2 * nd));
  while true
    active = counts(4 * nd + 1:5 * nd) ~= 0;
    blocks = counts(nd + 1:2 * nd);
    next = first + max([blocks(active), 0]);
    if ~any(active) || next > last
      break;
    end
    % The chunk: one block per thread at first, then about 0.3 s of work,
    % and not far beyond where the errors say the point ends.
    if isnan(perBlock)
      n = workers;
    else
      n = max(workers, floor(0.3 / perBlock));
      errors = counts(1:nd);
      rate = errors(active) ./ max(blocks(active), 1);
      if all(rate > 0)
        need = max((o.min_errors - errors(active)) ./ rate);
        n = min(n, max(workers, ceil(1.2 * need) + workers));
      else
        n = min(n, max(workers, 2 * max(blocks(active))));
      end
    end
    % The core holds a few numbers per block and detector (errors, time,
    % calibration sums) for a chunk: at most about 16 MB of them.
    perChunk = max(workers, floor(2e6 / (nd * (2 + 3 * max(nbins, 0)))));
    n = min([n, last - next + 1, perChunk, 1e7]);
    chunkStart = tic;
    counts = qarsim_ber_core(1, args{:}, next, n, counts, workers);
    perBlock = toc(chunkStart) / n;
    if ~isempty(saver)
      saver(counts);
    end
    active = counts(4 * nd + 1:5 * nd) ~= 0;
    if o.progress && any(active) && toc(lastNote) >= o.progressSeconds
      print_note(counts, active, o, total, ebn0, toc(pointStart), toc(started), doneAtStart, ...
                 cfg.block - cfg.ninit - cfg.nout);
      lastNote = tic;
    end
  end
  c.errors = counts(1:nd);
  c.blocks = counts(nd + 1:2 * nd);
  c.blockErrors = counts(2 * nd + 1:3 * nd);
  c.seconds = counts(3 * nd + 1:4 * nd);
  cs = reshape(counts(5 * nd + 1:end), [1, nd, max(nbins, 0), 3]);
  c.wall = toc(pointStart);
end

% ---------------------------------------------------------------------------
function [r, calSums, state] = prepare_save(o, r, calSums, state)
  % Before the first block: the save file must be writable (it is written
  % here once), must not belong to another task, and with 'resume', true
  % the campaign it holds continues where it stopped.
  if exist(o.save, 'file')
    saved = [];
    try
      saved = load(o.save);
    catch
    end
    if isstruct(saved) && isfield(saved, 'r') && isfield(saved.r, 'settings')
      other = saved.r.settings;
      if isfield(other, 'task') && (other.task ~= o.task || other.tasks ~= o.tasks)
        error('qarsim:ber:save_task', ...
              'qarsim_ber: %s holds task %d of %d, not task %d of %d: give every task a file of its own', ...
              o.save, other.task, other.tasks, o.task, o.tasks);
      end
      if o.resume
        if ~isequal(resume_identity(other), resume_identity(r.settings))
          error('qarsim:ber:resume', ...
                'qarsim_ber: %s holds another campaign (other settings or generator): cannot resume it', o.save);
        end
        if ~isfield(saved, 'campaign')
          error('qarsim:ber:resume', 'qarsim_ber: %s holds no campaign state to resume', o.save);
        end
        r.bits = saved.r.bits;
        r.errors = saved.r.errors;
        r.blocks = saved.r.blocks;
        r.block_errors = saved.r.block_errors;
        r.seconds = saved.r.seconds;
        calSums = saved.campaign.calSums;
        state.point = saved.campaign.point;
        state.counts = saved.campaign.counts;
      end
    elseif o.resume
      error('qarsim:ber:resume', 'qarsim_ber: %s holds no campaign to resume', o.save);
    end
  elseif o.resume
    % Nothing saved yet: the campaign starts from its first block.
  end
  save_campaign(o, ber_finish(r), calSums, [], state.point, state.counts, false);
end

function id = resume_identity(settings)
  % What must agree for a saved campaign to be continued: everything but
  % the run's circumstances.
  id = rmfield(settings, intersect(fieldnames(settings), ...
                                   {'host', 'date', 'resume', 'save', 'workers', 'progress', ...
                                    'progressSeconds'}));
end

function save_campaign(o, r, calSums, cfg, point, counts, complete) %#ok<INUSL>
  % Writes the campaign's state atomically: a temporary file beside the
  % save file, then renamed over it. r holds the finished points; campaign
  % the running point's counts (for 'resume'), and whether it is complete.
  campaign.point = point;
  campaign.counts = counts;
  campaign.calSums = calSums;
  campaign.complete = complete;
  nbins = size(calSums, 3);
  if nbins > 0
    cal = ber_calibration(r.settings.calibration, calSums, r.detector); %#ok<NASGU>
  end
  temporary = [o.save '.part'];
  try
    if nbins > 0
      save('-v7', temporary, 'r', 'cal', 'campaign');
    else
      save('-v7', temporary, 'r', 'campaign');
    end
  catch failure
    error('qarsim:ber:save', 'qarsim_ber: cannot write the save file %s: %s', o.save, failure.message);
  end
  [status, message] = rename(temporary, o.save);
  if status ~= 0
    error('qarsim:ber:save', 'qarsim_ber: cannot write the save file %s: %s', o.save, message);
  end
end

% ---------------------------------------------------------------------------
function print_header(o, workers, first, last, blocksPerPoint)
  share = '';
  if o.tasks > 1
    share = sprintf(', task %d of %d: blocks %d to %d of %d', o.task, o.tasks, first, last, ...
                    blocksPerPoint);
  end
  fprintf('qarsim_ber: %s, block %d, seed %d, %d worker(s), stop at %g errors or %g bits%s\n', ...
          o.symbols, o.block, o.seed, workers, o.min_errors, o.max_bits, share);
  fprintf('%8s %4s %9s %11s %9s %11s %11s %8s %9s\n', 'Eb/N0 dB', 'det', 'blocks', ...
          'bit errors', 'blk errors', 'BER', 'BLER', 'Mbit/s', 'elapsed');
  flush_output();
end

function print_point(r, p, wall, elapsed)
  for d = 1:numel(r.detector)
    if d == 1
      label = sprintf('%8.2f', r.ebn0_db(p));
    else
      label = sprintf('%8s', '');
    end
    fprintf('%s %4d %9d %11d %9d %11.4e %11.4e %8.3f %9s\n', label, r.detector(d), ...
            r.blocks(p, d), r.errors(p, d), r.block_errors(p, d), r.ber(p, d), r.bler(p, d), ...
            r.bits(p, d) / max(wall, 1e-9) / 1e6, clock_text(elapsed));
  end
  flush_output();
end

function print_note(counts, active, o, total, ebn0, pointSeconds, elapsed, doneAtStart, bitsPerBlock)
  % How far the running point is, its throughput in this session (Mbit/s
  % of counted bits, the slowest detector's blocks), and a guess at the
  % seconds left: the blocks the slowest detector still needs at its error
  % rate so far (or up to the block limit), at the speed so far.
  nd = numel(active);
  errors = counts(1:nd);
  blocks = counts(nd + 1:2 * nd);
  done = max(blocks(active));
  rate = errors(active) ./ max(blocks(active), 1);
  left = total - blocks(active);
  byErrors = (o.min_errors - errors(active)) ./ rate;
  left(rate > 0) = min(left(rate > 0), byErrors(rate > 0));
  here = max(done - doneAtStart, 1);
  seconds = max(left) * pointSeconds / here;
  fprintf('%8.2f  ... %d of at most %d blocks, %d bit errors so far, %.3f Mbit/s, about %s left (elapsed %s)\n', ...
          ebn0, done, total, min(errors(active)), here * bitsPerBlock / max(pointSeconds, 1e-9) / 1e6, ...
          clock_text(seconds), clock_text(elapsed));
  flush_output();
end

function print_calibration(cal)
  % Per detector with soft values, over all points: the bits per bin of
  % |LLR|, the error rate observed among them and the rate their LLRs
  % predict.
  for d = find(cal.detector > 0)
    count = squeeze(sum(cal.count(:, d, :), 1));
    errors = squeeze(sum(cal.errors(:, d, :), 1));
    predicted = squeeze(sum(cal.predicted(:, d, :), 1));
    fprintf('calibration of detector %d over all points:\n', cal.detector(d));
    fprintf('%17s %12s %12s %12s\n', '|LLR| from - to', 'bits', 'observed', 'predicted');
    for b = find(count(:).' > 0)
      fprintf('%7.2f - %7.2f %12d %12.4e %12.4e\n', cal.edges(b), cal.edges(b + 1), count(b), ...
              errors(b) / count(b), predicted(b) / count(b));
    end
  end
  flush_output();
end

function s = clock_text(seconds)
  if seconds < 60
    s = sprintf('%.1f s', seconds);
  elseif seconds < 3600
    s = sprintf('%d:%02d', floor(seconds / 60), floor(mod(seconds, 60)));
  else
    s = sprintf('%d:%02d:%02d', floor(seconds / 3600), floor(mod(seconds, 3600) / 60), ...
                floor(mod(seconds, 60)));
  end
end

function flush_output()
  if exist('OCTAVE_VERSION', 'builtin')
    fflush(stdout);
  else
    drawnow('update');
  end
end

%!shared h3, quick
%! h3 = complex([0.75 0.45 -0.30], [0.20 -0.35 0.25]);
%! % One worker unless a test asks for more (the default is every core).
%! quick = {'progress', false, 'block', 200, 'workers', 1};

%!test
%! % One tap: every detector's BER matches the bound Q(sqrt(2 Eb/N0)) of
%! % BPSK over 0-8 dB (intervals at 99.9 %, so that nine points of an
%! % unlucky seed cannot fail the test).
%! r = qarsim_ber(complex([1 0], [0 0]), 0:8, 'detector', [0 1 2], 'min_errors', 200, ...
%!                'max_bits', 1e6, 'progress', false, 'confidence', 0.999);
%! bound = 0.5 * erfc(sqrt(10 .^ (r.ebn0_db / 10))) * [1 1 1];
%! assert(all(all(r.ci(:, :, 1) <= bound & bound <= r.ci(:, :, 2))));
%! assert(all(all(r.errors >= 200 | r.bits >= 1e6)));
%! assert(isequal(size(r.ci), [9 3 2]) && isequal(r.detector, [0 1 2]));
%! assert(r.settings.eb, 1);

%!test
%! % One tap with symbols {0, 1}: Eb is half the symbol energy 1, and the
%! % bound is 3 dB further right.
%! r = qarsim_ber([1 0], 0:2:8, 'symbols', 'onoff', 'min_errors', 200, 'max_bits', 1e6, ...
%!                'progress', false, 'confidence', 0.999);
%! bound = 0.5 * erfc(sqrt(10 .^ (r.ebn0_db / 10) / 2));
%! assert(all(r.ci(:, 1, 1) <= bound & bound <= r.ci(:, 1, 2)));
%! assert(r.settings.eb, 0.5);

%!test
%! % The energy per bit of a vector h and of one CIR per sample.
%! r = qarsim_ber([1 1i 0.5], 3, 'max_bits', 200, quick{:});
%! assert(r.settings.eb, 2.25, 1e-15);
%! r = qarsim_ber([1 1i 0.5], 3, 'max_bits', 200, 'symbols', 'onoff', quick{:});
%! assert(r.settings.eb, 1.125, 1e-15);
%! cir = [ones(1, 200); linspace(0, 2, 200)];
%! r = qarsim_ber(cir, 3, 'max_bits', 200, quick{:});
%! assert(r.settings.eb, mean(1 + linspace(0, 2, 200) .^ 2), 1e-12);

%!test
%! % The same counts with any number of threads as with one, also where
%! % the stopping rule cuts a point short; the calibration sums too.
%! args = {h3, [2 5 8], 'detector', [0 1 2], 'min_errors', 30, 'max_bits', 2e5, quick{:}};
%! [serial, calSerial] = qarsim_ber(args{:}, 'workers', 1);
%! for workers = [2 3 7 0]
%!   [threaded, calThreaded] = qarsim_ber(args{:}, 'workers', workers);
%!   for f = {'bits', 'errors', 'blocks', 'block_errors', 'ber', 'ci'}
%!     assert(isequal(serial.(f{1}), threaded.(f{1})), f{1});
%!   end
%!   assert(isequal(calSerial.count, calThreaded.count) && isequal(calSerial.errors, calThreaded.errors));
%!   assert(isequal(calSerial.predicted, calThreaded.predicted));
%! end
%! assert(any(serial.blocks(:) < serial.settings.blocks_per_point));
%! % Without a block limit the errors alone end a point.
%! open = qarsim_ber(h3, 3, 'max_bits', Inf, 'min_errors', 40, quick{:});
%! assert(open.errors >= 40 && isinf(open.settings.blocks_per_point));
%! assert(all(serial.errors(:) >= 30 | serial.blocks(:) == serial.settings.blocks_per_point));

%!test
%! % The stopping rule in block order: the point stops at the first block
%! % at which the errors reach min_errors. Counting a fixed number of
%! % blocks without the rule reproduces the count, one block fewer stays
%! % below it.
%! r = qarsim_ber(h3, [3 7], 'detector', [0 2], 'min_errors', 25, 'max_bits', 1e5, quick{:});
%! for p = 1:2
%!   for d = 1:2
%!     n = r.blocks(p, d);
%!     full = qarsim_ber(h3, [3 7], 'detector', r.detector(d), 'min_errors', Inf, ...
%!                       'max_bits', n * 200, quick{:});
%!     assert(full.errors(p), r.errors(p, d));
%!     if n > 1
%!       less = qarsim_ber(h3, [3 7], 'detector', r.detector(d), 'min_errors', Inf, ...
%!                         'max_bits', (n - 1) * 200, quick{:});
%!       assert(less.errors(p) < 25);
%!     end
%!   end
%! end

%!test
%! % Reproducible from the seed alone: the global generators are neither
%! % used nor disturbed, and another seed gives other blocks.
%! rand('seed', 1); randn('seed', 2);
%! a = qarsim_ber(h3, [2 4], 'max_bits', 4e3, quick{:});
%! before = {rand('state'), randn('state')};
%! b = qarsim_ber(h3, [2 4], 'max_bits', 4e3, quick{:});
%! assert(isequal(before, {rand('state'), randn('state')}));
%! assert(isequal(a.errors, b.errors));
%! c = qarsim_ber(h3, [2 4], 'max_bits', 4e3, 'seed', 2, quick{:});
%! assert(~isequal(a.errors, c.errors));

%!test
%! % Counts depend on the channel's shape, not on its scale (h and 2h give
%! % the same blocks up to a power of two), and a vector h and the same
%! % CIR given for every sample give the same counts.
%! a = qarsim_ber(h3, [1 4], 'detector', [0 1 2], 'max_bits', 1e4, quick{:});
%! b = qarsim_ber(2 * h3, [1 4], 'detector', [0 1 2], 'max_bits', 1e4, quick{:});
%! c = qarsim_ber(repmat(h3.', 1, 200), [1 4], 'detector', [0 1 2], 'max_bits', 1e4, quick{:});
%! assert(isequal(a.errors, b.errors) && isequal(a.errors, c.errors));
%! assert(b.settings.eb, 4 * a.settings.eb);
%! % A scalar h is one tap: the detector gets a second tap of zero.
%! one = qarsim_ber(0.8 + 0.1i, [1 4], 'detector', [0 1 2], 'max_bits', 1e4, quick{:});
%! two = qarsim_ber([0.8 + 0.1i, 0], [1 4], 'detector', [0 1 2], 'max_bits', 1e4, quick{:});
%! assert(isequal(one.errors, two.errors) && isequal(one.blocks, two.blocks));
%! assert(one.settings.eb, 0.65, 1e-12);

%!test
%! % Known tails are given to the module and not counted.
%! r = qarsim_ber(h3, 4, 'detector', [0 1 2], 'tails', [3 2], 'max_bits', 3e3, quick{:});
%! assert(r.settings.bits_per_block, 195);
%! assert(isequal(r.bits, r.blocks * 195));
%! assert(r.settings.blocks_per_point, ceil(3e3 / 195));
%! q = qarsim_ber(h3, 4, 'detector', [0 1 2], 'tails', 2, 'symbols', 'onoff', 'max_bits', 3e3, quick{:});
%! assert(isequal(q.bits, q.blocks * 196));

%!test
%! % Max-Log-MAP's working matrices stay off the console, and the caller's
%! % QARSIM_DUMP comes back, set or unset, also after a failure.
%! setenv('QARSIM_DUMP', 'caller');
%! text = evalc('qarsim_ber(h3, 4, ''detector'', 2, ''max_bits'', 600, quick{:});');
%! assert(isempty(text));
%! assert(getenv('QARSIM_DUMP'), 'caller');
%! unsetenv('QARSIM_DUMP');
%! qarsim_ber(h3, 4, 'detector', 2, 'max_bits', 600, quick{:});
%! assert(isempty(getenv('QARSIM_DUMP')));
%! setenv('QARSIM_DUMP', 'caller');
%! failed = false;
%! try
%!   qarsim_ber(h3, 4, 'detector', 2, 'max_bits', 600, quick{:}, 'save', '/nonexistent/dir/r.mat');
%! catch
%!   failed = true;
%! end
%! assert(failed);
%! assert(getenv('QARSIM_DUMP'), 'caller');
%! unsetenv('QARSIM_DUMP');

%!test
%! % Workers are threads inside the campaign core: no worker process, no
%! % dump, and the caller's QARSIM_DUMP untouched.
%! unsetenv('QARSIM_DUMP');
%! text = evalc('qarsim_ber(h3, 4, ''detector'', 2, ''max_bits'', 4e3, ''workers'', 3, quick{:});');
%! assert(isempty(text));
%! assert(isempty(getenv('QARSIM_DUMP')));

%!test
%! % During a long point: lines with what is done and a guess at the time
%! % left, here after every batch; the table's lines stay as they are.
%! text = evalc('r = qarsim_ber(h3, 8, ''max_bits'', 2e5, ''min_errors'', 60, ''block'', 200, ''progress'', 1e-9, ''workers'', 1);');
%! lines = strsplit(strtrim(text), "\n");
%! notes = regexp(lines, '^    8\.00  \.\.\. (\d+) of at most 1000 blocks, (\d+) bit errors so far, ([0-9.]+) Mbit/s, about .* left \(elapsed .*\)$', 'tokens');
%! notes = notes(~cellfun(@isempty, notes));
%! assert(numel(notes) >= 2);
%! done = cellfun(@(t) str2double(t{1}{1}), notes);
%! errors = cellfun(@(t) str2double(t{1}{2}), notes);
%! assert(all(diff(done) > 0) && all(diff(errors) >= 0));
%! assert(done(end) < r.blocks && errors(end) < 60);
%! assert(all(cellfun(@(t) str2double(t{1}{3}), notes) > 0));
%! assert(strncmp(lines{end}, '    8.00    1', 13));

%!test
%! % The progress table: a header, then one line per point and detector
%! % with the counts of the result.
%! text = evalc('r = qarsim_ber(h3, [2 6], ''detector'', [0 2], ''max_bits'', 4e3, ''block'', 200, ''workers'', 1);');
%! lines = strsplit(strtrim(text), "\n");
%! assert(numel(lines), 2 + 4);
%! header = 'qarsim_ber: bpsk, block 200, seed 1, 1 worker(s)';
%! assert(strncmp(lines{1}, header, numel(header)));
%! assert(regexp(lines{2}, '^Eb/N0 dB +det +blocks +bit errors +blk errors +BER +BLER +Mbit/s +elapsed$'));
%! k = 3;
%! for p = 1:2
%!   for d = 1:2
%!     v = sscanf(lines{k}(9:end), '%d %d %d %d %e %e');
%!     assert(v(1:6).', [r.detector(d), r.blocks(p, d), r.errors(p, d), r.block_errors(p, d), ...
%!                       r.ber(p, d), r.bler(p, d)], 1e-4 * max(r.ber(p, d), r.bler(p, d)));
%!     k = k + 1;
%!   end
%! end
%! assert(strncmp(lines{3}, '    2.00', 8) && strncmp(lines{5}, '    6.00', 8));

%!test
%! % A time-variant channel: what the module says about the placement of
%! % its snapshots is printed once, not with every block; its counts are
%! % those of the CIR the module forms, given for every sample.
%! H = [h3.', 0.8 * h3.', 1.1 * h3.'];
%! text = evalc('r = qarsim_ber(H, 5, ''detector'', [0 2], ''max_bits'', 4e3, ''hpoints'', [150 20 10], ''block'', 200);');
%! assert(numel(strfind(text, 'Error in h-points')), 1);
%! assert(numel(strfind(text, 'qarsim says about this channel')), 1);
%! [~, ~, cir] = qarsim(complex(ones(1, 200), ones(1, 200)), H, [], [], [-1 0 1 0 0], [150 20 10]);
%! c = qarsim_ber(cir, 5, 'detector', [0 2], 'max_bits', 4e3, quick{:});
%! assert(isequal(r.errors, c.errors) && isequal(r.settings.eb, c.settings.eb));

%!test
%! % Calibration over one tap, where the soft values are exact
%! % log-likelihood ratios: the errors observed in every well-filled bin
%! % match those predicted. Every counted bit that has a reliability lands
%! % in a bin (the last sample of a block has none, with either detector).
%! [r, cal] = qarsim_ber(complex([1 0], [0 0]), [0 3], 'detector', [1 2], 'min_errors', Inf, ...
%!                       'max_bits', 2e5, quick{:});
%! assert(isequal(sum(cal.count, 3), r.bits - r.blocks));
%! assert(all(all(sum(cal.errors, 3) <= r.errors)));
%! full = cal.count >= 2000;
%! sd = sqrt(cal.predicted .* (1 - cal.expected));
%! assert(all(abs(cal.errors(full) - cal.predicted(full)) <= 4 * sd(full) + 2));
%! assert(any(full(:)));

%!error <detector> qarsim_ber([1 0.5], 0, 'detector', 3)
%!error <unknown option> qarsim_ber([1 0.5], 0, 'blocks', 3)
%!error <^qarsim_ber: unknown option 'blocks'$> qarsim_ber([1 0.5], 0, 'Blocks', 3)
%!error <^qarsim_ber: options come in name, value pairs$> qarsim_ber([1 0.5], 0, 'block')
%!error <^qarsim_ber: option names are strings$> qarsim_ber([1 0.5], 0, 3, 3)
%!error <symbols> qarsim_ber([1 0.5], 0, 'symbols', 'qam')
%!error <tails> qarsim_ber([1 0.5], 0, 'block', 10, 'tails', 5)
%!error <1 to 9 taps> qarsim_ber(ones(1, 10), 0)
%!error id=qarsim:ber:save qarsim_ber([1 0.5], 0, 'progress', false, 'max_bits', 100, 'save', '/nonexistent/dir/r.mat')
%!error <both be Inf> qarsim_ber([1 0.5], 0, 'min_errors', Inf, 'max_bits', Inf)
%!error <task> qarsim_ber([1 0.5], 0, 'task', 3, 'tasks', 2)
%!error <progress> qarsim_ber([1 0.5], 0, 'progress', -1)
%!error <finite> qarsim_ber([1 0.5], [0 -Inf])

%!test
%! % One tap, given as a scalar or a one-element vector of any numeric
%! % class (or sparse): the detector gets a second tap of zero, and the
%! % counts are those of [h 0].
%! args = {0:3:9, 'detector', [0 1 2], 'max_bits', 4e3, quick{:}};
%! a = qarsim_ber(complex(0.8, 0.3), args{:});
%! b = qarsim_ber(complex([0.8 0], [0.3 0]), args{:});
%! c = qarsim_ber(single(0.8), args{:});
%! e = qarsim_ber(sparse([0.8 0]), args{:});
%! d = qarsim_ber([0.8 0], args{:});
%! assert(isequal(a.errors, b.errors) && isequal(c.errors, d.errors) && isequal(d.errors, e.errors));
%! assert(a.settings.eb, 0.73, 1e-15);
%! assert(a.settings.h, complex(0.8, 0.3));

%!test
%! % Eb/N0 of an integer or single class: the noise of the same values in
%! % double, count for count.
%! args = {h3, 'detector', [0 2], 'max_bits', 4e3, quick{:}};
%! a = qarsim_ber(h3, [3 8], args{2:end});
%! for x = {int8([3 8]), single([3; 8]), uint16([3 8])}
%!   b = qarsim_ber(h3, x{1}, args{2:end});
%!   assert(isequal(a.errors, b.errors) && isequal(a.settings.n0, b.settings.n0));
%!   assert(class(b.ebn0_db), 'double');
%! end

%!test
%! % 'max_bits', Inf: a point ends at min_errors alone.
%! r = qarsim_ber(h3, [0 2], 'max_bits', Inf, 'min_errors', 40, quick{:});
%! assert(all(r.errors >= 40));
%! assert(r.settings.blocks_per_point, Inf);
%! assert([r.settings.first_block, r.settings.last_block], [0 2 ^ 32 - 1]);
%! n = r.blocks(2);
%! full = qarsim_ber(h3, [0 2], 'max_bits', n * 200, 'min_errors', Inf, quick{:});
%! assert(full.errors(2), r.errors(2));

%!test
%! % More workers than the machine has cores: a one-line note, and the
%! % cores do the work.
%! n = nproc();
%! text = evalc('r = qarsim_ber(h3, 3, quick{:}, ''max_bits'', 400, ''workers'', n + 5);');
%! assert(strsplit(text, "\n"){1}, sprintf('qarsim_ber: %d workers asked for, but this machine has %d cores; using %d', ...
%!                                       n + 5, n, n));
%! assert(r.settings.workers, n);

%!test
%! % Hostile calls: each refused by its own message, which names the
%! % option, with its identifier. The options of a case come after those
%! % that keep the call short, and so win.
%! H = [h3.', 0.8 * h3.'];
%! cases = {
%!   [1 0.5], 3, {'detector', 3}, 'qarsim:ber:badOption', '^qarsim_ber: detector must be 0, 1, 2 or a list of them$'
%!   [1 0.5], 3, {'detector', []}, 'qarsim:ber:badOption', 'detector must'
%!   [1 0.5], 3, {'detector', '1'}, 'qarsim:ber:badOption', 'detector must'
%!   [1 0.5], 3, {'detector', 1i}, 'qarsim:ber:badOption', 'detector must'
%!   [1 0.5], 3, {'detector', [1 1]}, 'qarsim:ber:badOption', '^qarsim_ber: a detector is listed twice$'
%!   [1 0.5], 3, {'block', 0}, 'qarsim:ber:badOption', '^qarsim_ber: block must be a whole number from 1 to 10000000$'
%!   [1 0.5], 3, {'block', 2.5}, 'qarsim:ber:badOption', 'block must'
%!   [1 0.5], 3, {'block', NaN}, 'qarsim:ber:badOption', 'block must'
%!   [1 0.5], 3, {'block', [100 200]}, 'qarsim:ber:badOption', 'block must'
%!   [1 0.5], 3, {'block', '200'}, 'qarsim:ber:badOption', 'block must'
%!   [1 0.5], 3, {'min_errors', 0}, 'qarsim:ber:badOption', '^qarsim_ber: min_errors must be at least 1 \(or Inf\)$'
%!   [1 0.5], 3, {'min_errors', NaN}, 'qarsim:ber:badOption', 'min_errors must'
%!   [1 0.5], 3, {'min_errors', 'a'}, 'qarsim:ber:badOption', 'min_errors must'
%!   [1 0.5], 3, {'max_bits', -Inf}, 'qarsim:ber:badOption', '^qarsim_ber: max_bits must be at least 1 \(or Inf\)$'
%!   [1 0.5], 3, {'max_bits', [1 2]}, 'qarsim:ber:badOption', 'max_bits must'
%!   [1 0.5], 3, {'seed', -1}, 'qarsim:ber:badOption', '^qarsim_ber: seed must be a whole number from 0 to 4294967295$'
%!   [1 0.5], 3, {'seed', 2 ^ 32}, 'qarsim:ber:badOption', 'seed must'
%!   [1 0.5], 3, {'symbols', 'qam'}, 'qarsim:ber:badOption', '^qarsim_ber: symbols must be ''bpsk'' or ''onoff''$'
%!   [1 0.5], 3, {'symbols', 1}, 'qarsim:ber:badOption', 'symbols must'
%!   [1 0.5], 3, {'tails', -1}, 'qarsim:ber:badOption', '^qarsim_ber: tails must be n or \[n_start n_end\], whole numbers >= 0$'
%!   [1 0.5], 3, {'tails', [1 2 3]}, 'qarsim:ber:badOption', 'tails must'
%!   [1 0.5], 3, {'tails', Inf}, 'qarsim:ber:badOption', 'tails must'
%!   [1 0.5], 3, {'tails', '3'}, 'qarsim:ber:badOption', 'tails must'
%!   [1 0.5], 3, {'tails', 1.5}, 'qarsim:ber:badOption', 'tails must'
%!   [1 0.5], 3, {'alpha', NaN}, 'qarsim:ber:badOption', '^qarsim_ber: alpha must be a finite real number$'
%!   [1 0.5], 3, {'alpha', 'a'}, 'qarsim:ber:badOption', 'alpha must'
%!   [1 0.5], 3, {'alpha', 1 + 1i}, 'qarsim:ber:badOption', 'alpha must'
%!   [1 0.5], 3, {'hpoints', [1 NaN]}, 'qarsim:ber:badOption', '^qarsim_ber: hpoints must be \[\] or a vector of finite sample positions$'
%!   [1 0.5], 3, {'hpoints', ones(2)}, 'qarsim:ber:badOption', 'hpoints must'
%!   [1 0.5], 3, {'hpoints', 'ab'}, 'qarsim:ber:badOption', 'hpoints must'
%!   [1 0.5], 3, {'interpolation', [0 1 0]}, 'qarsim:ber:badOption', '^qarsim_ber: interpolation must be 0 or 1$'
%!   [1 0.5], 3, {'interpolation', 2}, 'qarsim:ber:badOption', 'interpolation must'
%!   [1 0.5], 3, {'interpolation', []}, 'qarsim:ber:badOption', 'interpolation must'
%!   [1 0.5], 3, {'workers', -1}, 'qarsim:ber:badOption', '^qarsim_ber: workers must be a whole number from 0 to 4096$'
%!   [1 0.5], 3, {'workers', 'many'}, 'qarsim:ber:badOption', 'workers must'
%!   [1 0.5], 3, {'workers', 1.5}, 'qarsim:ber:badOption', 'workers must'
%!   [1 0.5], 3, {'progress', -1}, 'qarsim:ber:badOption', '^qarsim_ber: progress must be true, false or the seconds between updates$'
%!   [1 0.5], 3, {'progress', 'yes'}, 'qarsim:ber:badOption', 'progress must'
%!   [1 0.5], 3, {'progress', [1 1]}, 'qarsim:ber:badOption', 'progress must'
%!   [1 0.5], 3, {'progress', NaN}, 'qarsim:ber:badOption', 'progress must'
%!   [1 0.5], 3, {'confidence', 1}, 'qarsim:ber:badOption', '^qarsim_ber: confidence must lie between 0 and 1$'
%!   [1 0.5], 3, {'confidence', 0}, 'qarsim:ber:badOption', 'confidence must'
%!   [1 0.5], 3, {'confidence', [0.9 0.95]}, 'qarsim:ber:badOption', 'confidence must'
%!   [1 0.5], 3, {'calibration', [1 0]}, 'qarsim:ber:badOption', '^qarsim_ber: calibration must be true, false or increasing bin edges >= 0$'
%!   [1 0.5], 3, {'calibration', [-1 0]}, 'qarsim:ber:badOption', 'calibration must'
%!   [1 0.5], 3, {'calibration', [0 NaN]}, 'qarsim:ber:badOption', 'calibration must'
%!   [1 0.5], 3, {'calibration', 2}, 'qarsim:ber:badOption', 'calibration must'
%!   [1 0.5], 3, {'calibration', [Inf Inf]}, 'qarsim:ber:badOption', 'calibration must'
%!   [1 0.5], 3, {'calibration', 'yes'}, 'qarsim:ber:badOption', 'calibration must'
%!   [1 0.5], 3, {'task', 0}, 'qarsim:ber:badOption', '^qarsim_ber: task must be a whole number from 1 to 1000000$'
%!   [1 0.5], 3, {'task', 3, 'tasks', 2}, 'qarsim:ber:badOption', '^qarsim_ber: task must be a whole number from 1 to 2$'
%!   [1 0.5], 3, {'tasks', 0}, 'qarsim:ber:badOption', '^qarsim_ber: tasks must be a whole number from 1 to 1000000$'
%!   [1 0.5], 3, {'save', 3}, 'qarsim:ber:badOption', '^qarsim_ber: save must be a file name$'
%!   [1 0.5], 3, {'save', ['ab'; 'cd']}, 'qarsim:ber:badOption', 'save must'
%!   [1 0.5], 3, {'resume', 2}, 'qarsim:ber:badOption', '^qarsim_ber: resume must be true or false$'
%!   [1 0.5], 3, {'resume', 'yes'}, 'qarsim:ber:badOption', 'resume must'
%!   [1 0.5], 3, {'resume', true}, 'qarsim:ber:badOption', '^qarsim_ber: resume needs the save file of the campaign to continue$'
%!   [1 0.5], 3, {'profile', zeros(1, 11)}, 'qarsim:ber:badOption', '^qarsim_ber: profile must be \[\] or 1 to 10 tap powers in dB \(finite real numbers\)$'
%!   [1 0.5], 3, {'profile', [0 -Inf]}, 'qarsim:ber:badOption', 'profile must'
%!   [1 0.5], 3, {'profile', [0 1i]}, 'qarsim:ber:badOption', 'profile must'
%!   [1 0.5], 3, {'profile', ones(2)}, 'qarsim:ber:badOption', 'profile must'
%!   [1 0.5], 3, {'profile', 'flat'}, 'qarsim:ber:badOption', 'profile must'
%!   [1 0.5], 3, {'profile', 0, 'doppler', 0.5}, 'qarsim:ber:badOption', '^qarsim_ber: doppler \(fD\*T\) must be a real number from 0 up to below 0.5$'
%!   [1 0.5], 3, {'profile', 0, 'doppler', -0.1}, 'qarsim:ber:badOption', 'doppler \(fD\*T\) must'
%!   [1 0.5], 3, {'profile', 0, 'doppler', NaN}, 'qarsim:ber:badOption', 'doppler \(fD\*T\) must'
%!   [1 0.5], 3, {'profile', 0, 'doppler', [0 1]}, 'qarsim:ber:badOption', 'doppler \(fD\*T\) must'
%!   [1 0.5], 3, {'profile', 0, 'rice', -1}, 'qarsim:ber:badOption', '^qarsim_ber: rice must be K factors \(linear, finite, >= 0\), one or one per tap$'
%!   [1 0.5], 3, {'profile', 0, 'rice', Inf}, 'qarsim:ber:badOption', 'rice must'
%!   [1 0.5], 3, {'profile', [0 0], 'rice', [1 2 3]}, 'qarsim:ber:badOption', '^qarsim_ber: rice must give one K factor or one per tap of the profile \(2\)$'
%!   [1 0.5], 3, {'profile', 0, 'csi', 'ideal'}, 'qarsim:ber:badOption', '^qarsim_ber: csi must be ''perfect'', ''snapshots'' or ''static''$'
%!   [1 0.5], 3, {'profile', 0, 'snapshots', 0}, 'qarsim:ber:badOption', '^qarsim_ber: snapshots must be a whole number from 2 to 10000000$'
%!   [1 0.5], 3, {'profile', 0, 'csi', 'snapshots', 'snapshots', 5, 'block', 4}, 'qarsim:ber:badOption', '^qarsim_ber: snapshots must be a whole number from 2 to 4$'
%!   [1 0.5], 3, {'profile', 0, 'csi_error', -0.1}, 'qarsim:ber:badOption', '^qarsim_ber: csi_error must be a finite real number >= 0$'
%!   [1 0.5], 3, {'profile', 0, 'csi_error', Inf}, 'qarsim:ber:badOption', 'csi_error must'
%!   [1 0.5], 3, {'profile', 0, 'hpoints', [1 2 3]}, 'qarsim:ber:badOption', '^qarsim_ber: hpoints go with ''csi'', ''snapshots'' \(the csi here is ''perfect''\)$'
%!   [1 0.5], 3, {'profile', 0, 'csi', 'snapshots', 'hpoints', [1 2]}, 'qarsim:ber:badOption', '^qarsim_ber: hpoints must give one position per snapshot \(3\)$'
%!   [1 0.5], 3, {'doppler', 0.01}, 'qarsim:ber:badOption', '^qarsim_ber: doppler needs a fading channel \(h = \[\] and ''profile''\)$'
%!   [1 0.5], 3, {'rice', 1}, 'qarsim:ber:badOption', '^qarsim_ber: rice needs a fading channel'
%!   [1 0.5], 3, {'csi', 'static'}, 'qarsim:ber:badOption', '^qarsim_ber: csi needs a fading channel'
%!   [1 0.5], 3, {'snapshots', 4}, 'qarsim:ber:badOption', '^qarsim_ber: snapshots needs a fading channel'
%!   [1 0.5], 3, {'csi_error', 0.1}, 'qarsim:ber:badOption', '^qarsim_ber: csi_error needs a fading channel'
%!   [1 0.5], 3, {'block', 10, 'tails', 5}, 'qarsim:ber:badOption', '^qarsim_ber: the tails leave no bit to count in a block of 10$'
%!   [1 0.5], 3, {'min_errors', Inf, 'max_bits', Inf}, 'qarsim:ber:badOption', '^qarsim_ber: min_errors and max_bits cannot both be Inf$'
%!   [1 0.5], 3, {'max_bits', Inf, 'tasks', 2}, 'qarsim:ber:badOption', '^qarsim_ber: tasks need a finite max_bits$'
%!   [1 0.5], 3, {'max_bits', 1e16, 'block', 1000}, 'qarsim:ber:badOption', '^qarsim_ber: max_bits 1e\+16 needs more blocks than a point can number \(at most 2\^32 blocks per point\)$'
%!   [1 0.5], 3, {'block'}, 'qarsim:ber:optionPairs', '^qarsim_ber: options come in name, value pairs$'
%!   [1 0.5], 3, {3, 3}, 'qarsim:ber:optionPairs', '^qarsim_ber: option names are strings$'
%!   [1 0.5], 3, {{'block'}, 3}, 'qarsim:ber:optionPairs', '^qarsim_ber: option names are strings$'
%!   [1 0.5], 3, {'Blocks', 3}, 'qarsim:ber:unknownOption', '^qarsim_ber: unknown option ''blocks''$'
%!   [1 0.5], 3, {'progressSeconds', 3}, 'qarsim:ber:unknownOption', '^qarsim_ber: unknown option ''progressseconds''$'
%!   [], 3, {}, 'qarsim:ber:badChannel', '^qarsim_ber: h = \[\] stands for a fading channel and needs ''profile'', its tap powers in dB$'
%!   [1 0.5], 3, {'profile', [0 -3]}, 'qarsim:ber:badChannel', '^qarsim_ber: a fading channel is h = \[\] with ''profile''; give either h or the profile$'
%!   ones(1, 10), 3, {}, 'qarsim:ber:badChannel', '^qarsim_ber: a vector h holds 1 to 9 taps \(the module takes 2 to 9 taps; one tap is given to it with a second tap of zero\)$'
%!   ones(11, 3), 3, {}, 'qarsim:ber:badChannel', '^qarsim_ber: a matrix h holds 2 to 10 taps \(rows\)$'
%!   ones(2, 2, 2), 3, {}, 'qarsim:ber:badChannel', 'vector or a matrix'
%!   [1 NaN], 3, {}, 'qarsim:ber:badChannel', '^qarsim_ber: h must be a finite numeric vector or matrix$'
%!   'ab', 3, {}, 'qarsim:ber:badChannel', 'finite numeric'
%!   {1, 0.5}, 3, {}, 'qarsim:ber:badChannel', 'finite numeric'
%!   [0 0], 3, {}, 'qarsim:ber:badChannel', '^qarsim_ber: the channel has no energy$'
%!   [1 0.5], [], {}, 'qarsim:ber:badEbN0', '^qarsim_ber: ebn0_db must be a vector of finite real numbers$'
%!   [1 0.5], 'ab', {}, 'qarsim:ber:badEbN0', 'finite real'
%!   [1 0.5], [3 1i], {}, 'qarsim:ber:badEbN0', 'finite real'
%!   [1 0.5], [0 -Inf], {}, 'qarsim:ber:badEbN0', 'finite real'
%!   [1 0.5], true, {}, 'qarsim:ber:badEbN0', 'finite real'
%!   [1 0.5], -4000, {}, 'qarsim:ber:badEbN0', '^qarsim_ber: ebn0_db -4000 dB leaves no usable noise variance \(N0 = Inf\)$'
%!   H, 3, {'hpoints', [5 6 7]}, 'qarsim:ber:moduleRefused', '^qarsim_ber: qarsim refused the channel:\n.*number of hPoints=3, must match Channel=2 +Quitting'
%!   repmat(h3.', 1, 250), 3, {}, 'qarsim:ber:moduleRefused', '^qarsim_ber: qarsim refused the channel:\nInterpolation of 250 CIR snapshots needs at least 249 samples, ndata=200  Quitting'
%! };
%! for i = 1:rows(cases)
%!   try
%!     evalc('qarsim_ber(cases{i, 1}, cases{i, 2}, quick{:}, ''max_bits'', 400, cases{i, 3}{:});');
%!     error('accepted: case %d', i);
%!   catch err
%!     assert(err.identifier, cases{i, 4}, sprintf('case %d: %s', i, err.message));
%!     assert(~isempty(regexp(err.message, cases{i, 5}, 'once')), sprintf('case %d: %s', i, err.message));
%!   end
%! end
%!error id=qarsim:ber:notEnoughInputs qarsim_ber([1 0.5])
%!error <^qarsim_ber: needs h and ebn0_db$> qarsim_ber([1 0.5])
