function o = ber_options(args, nresults)
  % The options of a campaign (qarsim_ber), read from name, value pairs by
  % one table: every option's name, default and check stand in one row, and
  % every wrong value is refused with a message that names the option and
  % the identifier qarsim:ber:badOption (an odd number of arguments or a
  % name that is not a string: qarsim:ber:optionPairs; a name that is no
  % option: qarsim:ber:unknownOption). Names are case-blind.
  %   args:     cell array of the name, value pairs as the caller gave them
  %   nresults: how many results the caller asks of qarsim_ber (with two,
  %             'calibration' is on by default)
  %   o:        struct, one field per option, checked and in its plain form:
  %     .detector:      1 x detectors, distinct values of 0, 1, 2 (double)
  %     .block:         samples per block, 1 .. 1e7
  %     .min_errors:    >= 1 or Inf;  .max_bits: >= 1 or Inf, not both Inf
  %     .seed:          whole, 0 .. 2^32-1
  %     .symbols:       'bpsk' or 'onoff' (lower case)
  %     .tails:         [n_start n_end], whole, leaving a bit to count
  %     .alpha:         finite real;  .interpolation: 0 or 1
  %     .hpoints:       [] or a row of finite sample positions
  %     .workers:       the threads to use, 1 .. the cores of the machine:
  %                     0 (or 'all', the default) becomes the core count; a
  %                     count above it prints a one-line note and becomes it
  %     .progress:      logical;  .progressSeconds: seconds between the
  %                     notes of a long point (5, or the number given as
  %                     'progress' when it is neither 0 nor 1)
  %     .confidence:    in (0, 1)
  %     .calibration:   the bin edges of |LLR| (1 x bins+1), [] for none
  %     .task, .tasks:  whole, 1 <= task <= tasks <= 1e6
  %     .save:          file name, '' for none;  .resume: logical, needs save
  %     .profile:       [] (a fixed h) or 1 x L tap powers in dB, L = 1..10
  %     .doppler:       fD*T, 0 <= doppler < 0.5 (0: block fading)
  %     .rice:          1 x L K factors (linear, >= 0), zeros(1, 0) without
  %                     a profile
  %     .csi:           'perfect', 'snapshots' or 'static' (lower case)
  %     .snapshots:     whole, 2 .. block (one snapshot is 'static');  .csi_error: finite, >= 0
  %   The options of a fading channel (doppler, rice, csi, snapshots,
  %   csi_error) other than their defaults need a profile; hpoints with a
  %   profile go with 'csi', 'snapshots' only, one per snapshot.
  lim = qarsim_limits();
  table = {
    % name            default             check of the value given
    'detector',       1,                  @check_detector
    'block',          1000,               @(v, n) whole(v, n, 1, 1e7)
    'min_errors',     100,                @at_least_one
    'max_bits',       1e6,                @at_least_one
    'seed',           1,                  @(v, n) whole(v, n, 0, 4294967295)
    'symbols',        'bpsk',             @(v, n) choice(v, n, {'bpsk', 'onoff'}, ...
                                            'qarsim_ber: symbols must be ''bpsk'' or ''onoff''')
    'tails',          [0 0],              @check_tails
    'alpha',          1,                  @check_alpha
    'hpoints',        [],                 @check_hpoints
    'interpolation',  0,                  @check_interpolation
    'workers',        0,                  @check_workers
    'progress',       true,               @check_progress
    'confidence',     0.95,               @check_confidence
    'calibration',    nresults >= 2,      @check_calibration
    'task',           1,                  @(v, n) whole(v, n, 1, 1e6)
    'tasks',          1,                  @(v, n) whole(v, n, 1, 1e6)
    'save',           '',                 @check_save
    'resume',         false,              @check_logical
    'profile',        [],                 @(v, n) check_profile(v, n, lim)
    'doppler',        0,                  @(v, n) check_doppler(v, n, lim)
    'rice',           0,                  @check_rice
    'csi',            'perfect',          @(v, n) choice(v, n, {'perfect', 'snapshots', 'static'}, ...
                                            'qarsim_ber: csi must be ''perfect'', ''snapshots'' or ''static''')
    'snapshots',      3,                  @(v, n) whole(v, n, 2, 1e7)
    'csi_error',      0,                  @check_nonnegative
  };
  for i = 1:size(table, 1)
    o.(table{i, 1}) = table{i, 2};
  end
  o = option_pairs(o, args, 'qarsim_ber: options come in name, value pairs', ...
                   'qarsim_ber: option names are strings', 'qarsim_ber: unknown option ''%s''', ...
                   'qarsim:ber');
  for i = 1:size(table, 1)
    check = table{i, 3};
    o.(table{i, 1}) = check(o.(table{i, 1}), table{i, 1});
  end
  o = check_together(o, table);
end

% ---------------------------------------------------------------------------
% Checks of one value: each returns the value in its plain form or refuses
% it, naming the option.

function bad(varargin)
  error('qarsim:ber:badOption', varargin{:});
end

function v = whole(v, name, low, high)
  if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || v ~= floor(v) || v < low || v > high
    bad('qarsim_ber: %s must be a whole number from %d to %d', name, low, high);
  end
  v = double(v);
end

function v = choice(v, ~, values, text)
  if isstring(v) && isscalar(v)
    v = char(v);
  end
  if ~ischar(v) || ~any(strcmpi(v, values))
    bad('%s', text);
  end
  v = lower(v);
end

function v = check_detector(v, ~)
  lim = qarsim_limits();
  if isempty(v) || ~isnumeric(v) || ~isreal(v) || any(~ismember(v(:), lim.detectors))
    bad('qarsim_ber: detector must be 0, 1, 2 or a list of them');
  end
  v = double(v(:).');
  if numel(unique(v)) ~= numel(v)
    bad('qarsim_ber: a detector is listed twice');
  end
end

function v = at_least_one(v, name)
  if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~(v >= 1)
    bad('qarsim_ber: %s must be at least 1 (or Inf)', name);
  end
  v = double(v);
end

function v = check_tails(v, ~)
  if isnumeric(v) && isscalar(v)
    v = [v v];
  end
  if ~isnumeric(v) || ~isreal(v) || numel(v) ~= 2 || any(~isfinite(v)) || any(v ~= floor(v)) ...
      || any(v < 0)
    bad('qarsim_ber: tails must be n or [n_start n_end], whole numbers >= 0');
  end
  v = double(v(:).');
end

function v = check_alpha(v, ~)
  if ~isnumeric(v) || ~isscalar(v) || ~isreal(v) || ~isfinite(v)
    bad('qarsim_ber: alpha must be a finite real number');
  end
  v = double(v);
end

function v = check_hpoints(v, ~)
  if isempty(v) && (isnumeric(v) || islogical(v))
    v = [];
    return;
  end
  if ~isnumeric(v) || ~isreal(v) || ~isvector(v) || any(~isfinite(v))
    bad('qarsim_ber: hpoints must be [] or a vector of finite sample positions');
  end
  v = double(v(:).');
end

function v = check_interpolation(v, ~)
  if ~(isnumeric(v) || islogical(v)) || ~isscalar(v) || ~any(v == [0 1])
    bad('qarsim_ber: interpolation must be 0 or 1');
  end
  v = double(v);
end

function v = check_workers(v, name)
  if (ischar(v) || isstring(v)) && strcmpi(v, 'all')
    v = 0;
  end
  v = whole(v, name, 0, 4096);
  n = cores();
  if v == 0
    v = n;
  elseif v > n
    % More threads than cores only share the cores: say so, and use them.
    fprintf('qarsim_ber: %d workers asked for, but this machine has %d cores; using %d\n', v, n, n);
    v = n;
  end
end

function n = cores()
  n = 1;
  if exist('nproc', 'builtin') || exist('nproc', 'file')
    n = nproc();
  elseif exist('feature', 'builtin') || exist('feature', 'file')
    n = feature('numcores');
  end
end

function v = check_progress(v, ~)
  % Kept as given (a logical or the seconds between notes) until
  % check_together splits it into progress and progressSeconds.
  if ~isscalar(v) || ~(islogical(v) || (isnumeric(v) && isreal(v))) || ~(v >= 0)
    bad('qarsim_ber: progress must be true, false or the seconds between updates');
  end
end

function v = check_confidence(v, ~)
  if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~(v > 0 && v < 1)
    bad('qarsim_ber: confidence must lie between 0 and 1');
  end
  v = double(v);
end

function v = check_calibration(v, ~)
  if (islogical(v) && isscalar(v)) || (isnumeric(v) && isscalar(v) && any(v == [0 1]))
    if v
      v = [0 0.5 1 1.5 2 3 4 5 6 8 10 Inf];
    else
      v = [];
    end
  elseif ~isnumeric(v) || ~isreal(v) || numel(v) < 2 || any(isnan(v(:))) ...
      || ~all(diff(v(:)) > 0) || v(1) < 0
    bad('qarsim_ber: calibration must be true, false or increasing bin edges >= 0');
  end
  v = double(v(:).');
end

function v = check_save(v, ~)
  if isstring(v) && isscalar(v)
    v = char(v);
  end
  if isempty(v) && (ischar(v) || isnumeric(v))
    v = '';
  elseif ~ischar(v) || size(v, 1) ~= 1
    bad('qarsim_ber: save must be a file name');
  end
end

function v = check_logical(v, name)
  if ~isscalar(v) || ~(islogical(v) || isnumeric(v)) || ~any(v == [0 1])
    bad('qarsim_ber: %s must be true or false', name);
  end
  v = logical(v);
end

function v = check_profile(v, name, lim)
  if isempty(v) && (isnumeric(v) || islogical(v))
    v = [];
    return;
  end
  taps = lim.profile_taps;
  if ~isnumeric(v) || ~isreal(v) || ~isvector(v) || numel(v) < taps(1) || numel(v) > taps(2) ...
      || any(~isfinite(v))
    bad('qarsim_ber: %s must be [] or %d to %d tap powers in dB (finite real numbers)', name, ...
        taps(1), taps(2));
  end
  v = double(v(:).');
end

function v = check_doppler(v, name, lim)
  if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~(v >= 0 && v < lim.doppler_below)
    bad('qarsim_ber: %s (fD*T) must be a real number from 0 up to below %g', name, ...
        lim.doppler_below);
  end
  v = double(v);
end

function v = check_rice(v, name)
  if ~isnumeric(v) || ~isreal(v) || ~isvector(v) || any(~isfinite(v)) || any(v < 0)
    bad('qarsim_ber: %s must be K factors (linear, finite, >= 0), one or one per tap', name);
  end
  v = double(v(:).');
end

function v = check_nonnegative(v, name)
  if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~isfinite(v) || v < 0
    bad('qarsim_ber: %s must be a finite real number >= 0', name);
  end
  v = double(v);
end

% ---------------------------------------------------------------------------
function o = check_together(o, table)
  % The rules between options, once each value is checked alone.
  counted = o.block - o.tails(1) - o.tails(2);
  if counted < 1
    bad('qarsim_ber: the tails leave no bit to count in a block of %d', o.block);
  end
  if isinf(o.min_errors) && isinf(o.max_bits)
    bad('qarsim_ber: min_errors and max_bits cannot both be Inf');
  end
  if isinf(o.max_bits) && o.tasks > 1
    bad('qarsim_ber: tasks need a finite max_bits');
  end
  if isfinite(o.max_bits) && ceil(o.max_bits / counted) > 4294967296
    bad('qarsim_ber: max_bits %g needs more blocks than a point can number (at most 2^32 blocks per point)', ...
        o.max_bits);
  end
  if o.task > o.tasks
    bad('qarsim_ber: task must be a whole number from 1 to %d', o.tasks);
  end
  if o.resume && isempty(o.save)
    bad('qarsim_ber: resume needs the save file of the campaign to continue');
  end
  raw = o.progress;
  o.progress = raw > 0;
  o.progressSeconds = 5;
  if ~islogical(raw) && raw > 0 && raw ~= 1
    o.progressSeconds = double(raw);
  end

  taps = numel(o.profile);
  if taps == 0
    % A fixed channel: the options of a fading one would change nothing;
    % given other than by default, they are refused rather than ignored.
    defaults = cell2struct(table(:, 2), table(:, 1), 1);
    for name = {'doppler', 'rice', 'csi', 'snapshots', 'csi_error'}
      given = ~isequal(o.(name{1}), defaults.(name{1}));
      if strcmp(name{1}, 'rice')
        given = any(o.rice ~= 0);    % K = 0 for every tap is Rayleigh
      end
      if given
        bad('qarsim_ber: %s needs a fading channel (h = [] and ''profile'')', name{1});
      end
    end
    o.rice = zeros(1, 0);
    return;
  end
  if isscalar(o.rice)
    o.rice = o.rice * ones(1, taps);
  elseif numel(o.rice) ~= taps
    bad('qarsim_ber: rice must give one K factor or one per tap of the profile (%d)', taps);
  end
  if strcmp(o.csi, 'snapshots') && o.snapshots > o.block
    bad('qarsim_ber: snapshots must be a whole number from 2 to %d', o.block);
  end
  if ~isempty(o.hpoints)
    if ~strcmp(o.csi, 'snapshots')
      bad('qarsim_ber: hpoints go with ''csi'', ''snapshots'' (the csi here is ''%s'')', o.csi);
    end
    if numel(o.hpoints) ~= o.snapshots
      bad('qarsim_ber: hpoints must give one position per snapshot (%d)', o.snapshots);
    end
  end
end

% ---------------------------------------------------------------------------
%!test
%! % The defaults, in their plain form.
%! o = ber_options({}, 1);
%! assert(o.detector, 1);
%! assert([o.block, o.min_errors, o.max_bits, o.seed], [1000 100 1e6 1]);
%! assert(o.symbols, 'bpsk');
%! assert(o.tails, [0 0]);
%! assert([o.alpha, o.interpolation, o.confidence, o.task, o.tasks], [1 0 0.95 1 1]);
%! assert(isempty(o.hpoints) && isempty(o.calibration) && isempty(o.save) && isempty(o.profile));
%! assert(o.workers, nproc());
%! assert(o.progress, true);
%! assert(o.progressSeconds, 5);
%! assert(o.resume, false);
%! assert([o.doppler, o.csi_error, o.snapshots], [0 0 3]);
%! assert(size(o.rice), [1 0]);
%! assert(o.csi, 'perfect');
%! o = ber_options({}, 2);
%! assert(o.calibration, [0 0.5 1 1.5 2 3 4 5 6 8 10 Inf]);

%!test
%! % Names in any case; values of other classes in their plain form.
%! o = ber_options({'DETECTOR', int8([2 0]), 'Block', uint16(200), 'Symbols', 'OnOff', ...
%!                  'tails', 2, 'interpolation', true, 'Progress', 0.5, 'calibration', [0 1 Inf], ...
%!                  'hpoints', [3; 9], 'workers', 'ALL', 'resume', 1, 'save', 'r.mat'}, 1);
%! assert(o.detector, [2 0]);
%! assert(class(o.detector), 'double');
%! assert(o.block, 200);
%! assert(class(o.block), 'double');
%! assert(o.symbols, 'onoff');
%! assert(o.tails, [2 2]);
%! assert(o.interpolation, 1);
%! assert(o.progress, true);
%! assert(o.progressSeconds, 0.5);
%! assert(o.calibration, [0 1 Inf]);
%! assert(o.hpoints, [3 9]);
%! assert(o.workers, nproc());
%! assert(o.resume, true);
%! o = ber_options({'progress', 1, 'calibration', true, 'max_bits', Inf}, 1);
%! assert([o.progress, o.progressSeconds, o.max_bits], [1 5 Inf]);
%! assert(numel(o.calibration), 12);
%! o = ber_options({'progress', false, 'calibration', 0}, 2);
%! assert(o.progress, false);
%! assert(isempty(o.calibration));

%!test
%! % A fading channel's options: a scalar K factor for every tap, and the
%! % limits of the profile and the Doppler.
%! o = ber_options({'profile', [0 -3 -6], 'doppler', 0.01, 'rice', 2, 'csi', 'Snapshots', ...
%!                  'snapshots', 4, 'hpoints', [10 300 600 900], 'csi_error', 0.1}, 1);
%! assert(o.profile, [0 -3 -6]);
%! assert(o.rice, [2 2 2]);
%! assert(o.csi, 'snapshots');
%! assert([o.doppler, o.snapshots, o.csi_error], [0.01 4 0.1]);
%! o = ber_options({'profile', zeros(1, 10), 'rice', 0:9, 'doppler', 0.4999}, 1);
%! assert(o.rice, 0:9);
%! o = ber_options({'profile', 0, 'csi', 'static'}, 1);
%! assert(o.rice, 0);
%! % The defaults of a fading channel, given with a fixed one.
%! o = ber_options({'doppler', 0, 'rice', [0 0], 'csi', 'Perfect', 'snapshots', 3, 'csi_error', 0}, 1);
%! assert(size(o.rice), [1 0]);

%!test
%! % More workers than cores: a one-line note, and the core count used.
%! text = evalc('o = ber_options({''workers'', nproc() + 3}, 1);');
%! assert(o.workers, nproc());
%! assert(text, sprintf('qarsim_ber: %d workers asked for, but this machine has %d cores; using %d\n', ...
%!                      nproc() + 3, nproc(), nproc()));
%! text = evalc('o = ber_options({''workers'', 1}, 1);');
%! assert(isempty(text) && o.workers == 1);
