function ax = qarsim_ber_plot(r, varargin)
% QARSIM_BER_PLOT  BER against Eb/N0 of qarsim_ber results, with intervals and the bound.
%
%   qarsim_ber_plot(r, name, value, ...)
%   ax = qarsim_ber_plot({r1, r2, ...}, 'names', {'channel 1', ...}, ...)
%
%   Draws the bit error rate of every detector of r against Eb/N0 on a
%   logarithmic scale, the confidence interval r.ci of each point as an
%   error bar, the bound of the channel, and a legend. The bound of a
%   fixed channel is that of one tap without interference (0.5*erfc(sqrt(
%   Eb/N0)) for 'bpsk', 0.5*erfc(sqrt(Eb/N0/2)) for 'onoff'); that of a
%   fading channel (r.settings.profile given) the matched-filter bound:
%   for one Rayleigh tap 0.5*(1 - sqrt(g/(1+g))), g = Eb/N0 ('onoff':
%   Eb/N0/2), for a profile of L taps that of L-branch maximal-ratio
%   combining with the profile's powers as the branches' mean shares of
%   Eb, and for Rician taps the same with their K factors (exact, from
%   the branches' moment generating functions). Points without errors are
%   left out (a log scale has no 0). Several results (a cell array) share
%   one picture, one colour per result and one marker per detector, and
%   one bound per channel among them. The BER axis spans the data: the
%   intervals of the points drawn and the upper ends of those without
%   errors, in whole decades, not the bound, which falls much further.
%   Returns the axes.
%
%   Options:
%     'file'    write the picture to this PNG file instead of the screen;
%               works with no display (octave-cli), drawing with gnuplot
%               when the display toolkit cannot
%     'size'    [width height] of the PNG in pixels          default [900 650]
%     'names'   cell array, one name per result for the legend
%     'title'   the title                   default 'qarsim: bit error rate'
%     'bound'   draw the bound                               default true
%     'ylim'    limits of the BER axis            default: from the data
%
%   Errors carry identifiers: qarsim:ber_plot:badArgument (r),
%   qarsim:ber_plot:optionPairs, qarsim:ber_plot:unknownOption and
%   qarsim:ber_plot:badOption (a value refused; the message names the
%   option).
%
%   Example:
%     r = qarsim_ber([1 0.5], 0:2:8, 'detector', [0 2], 'max_bits', 2e4, ...
%                    'progress', false);
%     f = [tempname() '.png'];
%     qarsim_ber_plot(r, 'file', f, 'names', {'[1 0.5]'});
%
%   See also qarsim_ber.

  if isstruct(r)
    r = {r};
  end
  if ~iscell(r) || isempty(r) || ~all(cellfun(@is_result, r(:)))
    error('qarsim:ber_plot:badArgument', ...
          'qarsim_ber_plot: give a result of qarsim_ber or a cell array of them');
  end
  o.file = '';
  o.size = [900 650];
  o.names = {};
  o.title = 'qarsim: bit error rate';
  o.bound = true;
  o.ylim = [];
  o = option_pairs(o, varargin, 'qarsim_ber_plot: options come in name, value pairs', '', ...
                   'qarsim_ber_plot: unknown option', 'qarsim:ber_plot');
  o = check_options(o, numel(r));

  headless = ~isempty(o.file);
  if headless
    % gnuplot draws without a display; its notices about the toolkit and
    % about Ghostscript (which pngcairo does not need) stay off the console.
    state = warning();
    restore = onCleanup(@() warning(state)); %#ok<NASGU>
    warning('off', 'Octave:gnuplot-graphics');
    warning('off', 'print:nogs');
    fig = figure('visible', 'off');
    device = '-dpng';
    if exist('OCTAVE_VERSION', 'builtin')
      if ~display_toolkit_works()
        graphics_toolkit(fig, 'gnuplot');
      end
      if strcmp(get(fig, '__graphics_toolkit__'), 'gnuplot')
        % Its png device goes through Ghostscript; pngcairo needs nothing.
        device = '-dpngcairo';
      end
    end
    set(fig, 'paperunits', 'inches', 'paperposition', [0 0 o.size / 100]);
  else
    fig = gcf();
    clf(fig);
  end
  ax = axes('parent', fig);
  hold(ax, 'on');
  markers = {'o', 's', 'd'};
  lines = {'-', '--', ':'};
  detectorNames = {'hard Viterbi', 'soft-output Viterbi', 'Max-Log-MAP'};
  colours = [0 0.447 0.741; 0.85 0.325 0.098; 0.466 0.674 0.188; 0.494 0.184 0.556; ...
             0.301 0.745 0.933; 0.635 0.078 0.184];
  handles = [];
  labels = {};
  low = Inf;
  high = 0;
  bounds = {};
  xs = [];
  for k = 1:numel(r)
    rk = r{k};
    x = rk.ebn0_db(:);
    xs = [xs; x]; %#ok<AGROW>
    colour = colours(mod(k - 1, rows_of(colours)) + 1, :);
    for d = 1:numel(rk.detector)
      y = rk.ber(:, d);
      show = y > 0;
      if ~any(show)
        continue;
      end
      lo = y - rk.ci(:, d, 1);
      hi = rk.ci(:, d, 2) - y;
      kind = rk.detector(d);
      % The interval as error bars, and over them the curve with its
      % marker, which the legend shows.
      he = errorbar(ax, x(show), y(show), lo(show), hi(show));
      set(he, 'color', colour, 'linestyle', 'none', 'marker', 'none');
      hd = plot(ax, x(show), y(show));
      set(hd, 'color', colour, 'marker', markers{kind + 1}, 'linestyle', lines{kind + 1}, ...
          'linewidth', 1.2, 'markersize', 6 + 2 * (kind == 0));
      handles(end + 1) = hd; %#ok<AGROW>
      label = detectorNames{kind + 1};
      if ~isempty(o.names)
        label = [o.names{k} ', ' label];
      end
      labels{end + 1} = label; %#ok<AGROW>
    end
    [lowk, highk] = data_span(rk);
    low = min(low, lowk);
    high = max(high, highk);
  end
  if o.bound && ~isempty(xs)
    % One bound per channel among the results, in the order they come.
    xb = linspace(min(xs), max(xs), 200);
    boundNames = {};
    styles = {'-', '--', '-.', ':'};
    for k = 1:numel(r)
      [yb, boundName] = ber_bound(xb, r{k}.settings);
      if any(cellfun(@(b) isequal(b, yb), bounds))
        continue;
      end
      if any(strcmp(boundNames, boundName)) && ~isempty(o.names)
        boundName = sprintf('%s (%s)', boundName, o.names{k});
      end
      bounds{end + 1} = yb; %#ok<AGROW>
      boundNames{end + 1} = boundName; %#ok<AGROW>
      hb = plot(ax, xb, yb, 'k', 'linewidth', 1.5, ...
                'linestyle', styles{mod(numel(bounds) - 1, numel(styles)) + 1});
      set(hb, 'tag', 'qarsim_ber_plot bound');
      handles(end + 1) = hb; %#ok<AGROW>
      labels{end + 1} = boundName; %#ok<AGROW>
    end
  end
  % gnuplot's cairo pictures draw text at about twice the size asked for.
  fontSize = 10;
  if exist('OCTAVE_VERSION', 'builtin') && strcmp(get(fig, '__graphics_toolkit__'), 'gnuplot')
    fontSize = 6;
  end
  set(ax, 'yscale', 'log', 'fontsize', fontSize);
  grid(ax, 'on');
  xlabel(ax, 'E_b/N_0 (dB)');
  ylabel(ax, 'bit error rate');
  title(ax, o.title);
  if ~isempty(o.ylim)
    ylim(ax, o.ylim);
  elseif isfinite(low) && low > 0
    ylim(ax, [10 ^ floor(log10(low)), min(1, 10 ^ ceil(log10(high)))]);
  end
  if ~isempty(xs)
    xlim(ax, [min(xs) - 0.25, max(xs) + 0.25]);
  end
  if ~isempty(handles)
    hl = legend(ax, handles, labels, 'location', 'southwest');
    set(hl, 'fontsize', fontSize);
  end
  hold(ax, 'off');
  if headless
    if exist('OCTAVE_VERSION', 'builtin')
      print(fig, o.file, device, sprintf('-S%d,%d', o.size(1), o.size(2)));
    else
      print(fig, o.file, device, '-r100');
    end
    close(fig);
  end
end

function n = rows_of(a)
  n = size(a, 1);
end

function ok = is_result(r)
  % Whether r looks like a result of qarsim_ber, with what the plot reads.
  ok = isstruct(r) && isscalar(r) && all(isfield(r, {'ebn0_db', 'detector', 'ber', 'ci', 'settings'})) ...
       && isfield(r.settings, 'symbols');
end

function [low, high] = data_span(r)
  % The BER range that a result's data reach: the intervals of the points
  % with errors, and the upper ends of those without any (their BER lies
  % below it); Inf and 0 when there are none.
  lows = r.ci(:, :, 1);
  highs = r.ci(:, :, 2);
  shown = r.ber > 0;
  empty = r.ber == 0 & highs > 0;
  low = min([lows(shown); highs(empty); Inf]);
  high = max([highs(shown | empty); 0]);
end

function o = check_options(o, count)
  % The options' values, each refused with a message naming it.
  if isstring(o.file) && isscalar(o.file)
    o.file = char(o.file);
  end
  if ~ischar(o.file) || size(o.file, 1) > 1
    bad('qarsim_ber_plot: file must be a file name');
  end
  if ~isnumeric(o.size) || ~isreal(o.size) || numel(o.size) ~= 2 || any(o.size ~= floor(o.size)) ...
      || any(o.size < 16) || any(o.size > 20000)
    bad('qarsim_ber_plot: size must be [width height], whole numbers of pixels from 16 to 20000');
  end
  o.size = double(o.size(:).');
  if ischar(o.names) || (isstring(o.names) && isscalar(o.names))
    o.names = {char(o.names)};
  end
  if ~iscellstr(o.names)
    bad('qarsim_ber_plot: names must be a cell array of strings, one name per result');
  end
  if ~isempty(o.names) && numel(o.names) ~= count
    bad('qarsim_ber_plot: one name per result');
  end
  if ~ischar(o.title)
    bad('qarsim_ber_plot: title must be a string');
  end
  if ~isscalar(o.bound) || ~(islogical(o.bound) || isnumeric(o.bound)) || ~any(o.bound == [0 1])
    bad('qarsim_ber_plot: bound must be true or false');
  end
  if ~isempty(o.ylim) && (~isnumeric(o.ylim) || ~isreal(o.ylim) || numel(o.ylim) ~= 2 ...
                          || ~(o.ylim(1) > 0 && o.ylim(2) > o.ylim(1)))
    bad('qarsim_ber_plot: ylim must be [low high] with 0 < low < high');
  end
end

function bad(text)
  error('qarsim:ber_plot:badOption', '%s', text);
end

function ok = display_toolkit_works()
  % Whether the toolkit in use can draw off screen here: gnuplot always
  % can; the others need a display.
  ok = strcmp(graphics_toolkit(), 'gnuplot') || ~isempty(getenv('DISPLAY'));
end

%!shared r
%! r = qarsim_ber([1 0.5], [0 4 8 30], 'detector', [0 2], 'max_bits', 4e3, 'progress', false, ...
%!                'workers', 1);

%!test
%! % A PNG of the size asked for, without a display; a point without
%! % errors (30 dB) is left out rather than breaking the log scale.
%! assert(r.errors(end, 1), 0);
%! f = [tempname() '.png'];
%! qarsim_ber_plot(r, 'file', f, 'size', [640 480]);
%! info = imfinfo(f);
%! delete(f);
%! assert([info.Width info.Height], [640 480]);

%!test
%! % Several results in one picture, and symbols {0, 1} with their bound.
%! q = qarsim_ber([1 0.5], [0 4], 'symbols', 'onoff', 'max_bits', 2e3, 'progress', false, ...
%!                'workers', 1);
%! f = [tempname() '.png'];
%! qarsim_ber_plot({r, q}, 'file', f, 'names', {'bpsk', 'on-off'}, 'title', 'two');
%! assert(exist(f, 'file') == 2);
%! delete(f);

%!test
%! % On a figure: one curve per detector and the bound, in the legend.
%! fig = figure('visible', 'off');
%! ax = qarsim_ber_plot(r);
%! labels = get(legend(ax), 'string');
%! close(fig);
%! assert(labels, {'hard Viterbi', 'Max-Log-MAP', 'bound, one tap: Q(sqrt(2 Eb/N0))'});

%!error <one name per result> qarsim_ber_plot(r, 'names', {'a', 'b'})
%!error <result> qarsim_ber_plot(3)
%!error <^qarsim_ber_plot: options come in name, value pairs$> qarsim_ber_plot(r, 'file')
%!error <^qarsim_ber_plot: unknown option$> qarsim_ber_plot(r, 'Bogus', 1)
%!error <^qarsim_ber_plot: unknown option$> qarsim_ber_plot(r, 7, 1)

%!test
%! % The BER axis spans the data in whole decades, not the bound (which
%! % reaches 1e-21 at 17 dB here): the lowest interval end of a point with
%! % errors, or the upper end of one without (17 dB).
%! q = qarsim_ber([1 0.5], [0 5 17], 'max_bits', 4e3, 'progress', false, 'workers', 1);
%! assert(q.errors(end), 0);
%! fig = figure('visible', 'off');
%! ax = qarsim_ber_plot(q);
%! limits = get(ax, 'ylim');
%! close(fig);
%! reach = min([q.ci(1:2, 1, 1); q.ci(3, 1, 2)]);
%! assert(limits, [10 ^ floor(log10(reach)), 1]);
%! assert(limits(1) >= 1e-5);

%!test
%! % A fading channel: the Rayleigh bound of one tap, 0.5 (1 - sqrt(g /
%! % (1 + g))), and that of maximal-ratio combining for a profile, which
%! % lies between it and the bound without fading; each result's bound
%! % once, with the fixed channel's bound beside them.
%! one = r;
%! one.settings.profile = -2;
%! one.settings.rice = 0;
%! three = r;
%! three.settings.profile = [0 -3 -6];
%! three.settings.rice = [0 0 0];
%! fig = figure('visible', 'off');
%! ax = qarsim_ber_plot({one, r, three, one});
%! labels = get(legend(ax), 'string');
%! lines = findobj(ax, 'tag', 'qarsim_ber_plot bound');
%! names = get(lines, 'displayname');
%! x = get(lines, 'xdata');
%! y = get(lines, 'ydata');
%! close(fig);
%! assert(labels(end - 2:end), {'bound, Rayleigh, one tap', 'bound, one tap: Q(sqrt(2 Eb/N0))', ...
%!                              'matched-filter bound, Rayleigh, 3 taps'});
%! k = find(strcmp(names, 'bound, Rayleigh, one tap'));
%! g = 10 .^ (x{k} / 10);
%! assert(y{k}, 0.5 * (1 - sqrt(g ./ (1 + g))), -1e-9);
%! awgn = y{strcmp(names, 'bound, one tap: Q(sqrt(2 Eb/N0))')};
%! mrc = y{strcmp(names, 'matched-filter bound, Rayleigh, 3 taps')};
%! high = x{k} > 10;
%! assert(all(awgn(high) < mrc(high) & mrc(high) < y{k}(high)));

%!test
%! % Hostile calls: each refused by its own message, with its identifier.
%! bad = 'qarsim:ber_plot:badOption';
%! cases = {
%!   {3},                              'qarsim:ber_plot:badArgument', 'give a result of qarsim_ber'
%!   {{r, 3}},                         'qarsim:ber_plot:badArgument', 'give a result of qarsim_ber'
%!   {struct('ber', 1)},               'qarsim:ber_plot:badArgument', 'give a result of qarsim_ber'
%!   {{}},                             'qarsim:ber_plot:badArgument', 'give a result of qarsim_ber'
%!   {r, 'file'},                      'qarsim:ber_plot:optionPairs', '^qarsim_ber_plot: options come in name, value pairs$'
%!   {r, 'Bogus', 1},                  'qarsim:ber_plot:unknownOption', '^qarsim_ber_plot: unknown option$'
%!   {r, 7, 1},                        'qarsim:ber_plot:unknownOption', '^qarsim_ber_plot: unknown option$'
%!   {r, 'file', 3},                   bad, '^qarsim_ber_plot: file must be a file name$'
%!   {r, 'size', [640 0]},             bad, '^qarsim_ber_plot: size must be \[width height\]'
%!   {r, 'size', 640},                 bad, 'size must'
%!   {r, 'size', [640.5 480]},         bad, 'size must'
%!   {r, 'names', {'a', 'b'}},         bad, '^qarsim_ber_plot: one name per result$'
%!   {r, 'names', {1}},                bad, '^qarsim_ber_plot: names must be a cell array of strings'
%!   {r, 'title', 3},                  bad, '^qarsim_ber_plot: title must be a string$'
%!   {r, 'bound', 'yes'},              bad, '^qarsim_ber_plot: bound must be true or false$'
%!   {r, 'ylim', [1 0.1]},             bad, '^qarsim_ber_plot: ylim must be \[low high\] with 0 < low < high$'
%!   {r, 'ylim', [0 1]},               bad, 'ylim must'
%! };
%! for i = 1:rows(cases)
%!   try
%!     qarsim_ber_plot(cases{i, 1}{:});
%!     error('accepted: case %d', i);
%!   catch err
%!     assert(err.identifier, cases{i, 2}, sprintf('case %d: %s', i, err.message));
%!     assert(~isempty(regexp(err.message, cases{i, 3}, 'once')), sprintf('case %d: %s', i, err.message));
%!   end
%! end
