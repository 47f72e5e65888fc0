function ax = qarsim_ber_plot(r, varargin)
% QARSIM_BER_PLOT  BER against Eb/N0 of qarsim_ber results, with intervals and the bound.
%
%   qarsim_ber_plot(r, name, value, ...)
%   ax = qarsim_ber_plot({r1, r2, ...}, 'names', {'channel 1', ...}, ...)
%
%   Draws the bit error rate of every detector of r against Eb/N0 on a
%   logarithmic scale, the confidence interval r.ci of each point as an
%   error bar, the bound of one tap without interference (0.5*erfc(sqrt(
%   Eb/N0)) for 'bpsk', 0.5*erfc(sqrt(Eb/N0/2)) for 'onoff'), and a legend.
%   Points without errors are left out (a log scale has no 0). Several
%   results (a cell array) share one picture, one colour per result and one
%   marker per detector. Returns the axes.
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
  if ~iscell(r) || isempty(r)
    error('qarsim_ber_plot: give a result of qarsim_ber or a cell array of them');
  end
  o.file = '';
  o.size = [900 650];
  o.names = {};
  o.title = 'qarsim: bit error rate';
  o.bound = true;
  o.ylim = [];
  o = option_pairs(o, varargin, 'qarsim_ber_plot: options come in name, value pairs', '', ...
                   'qarsim_ber_plot: unknown option');
  if ischar(o.names)
    o.names = {o.names};
  end
  if ~isempty(o.names) && numel(o.names) ~= numel(r)
    error('qarsim_ber_plot: one name per result');
  end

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
      low = min(low, min(rk.ci(show, d, 1)));
    end
  end
  if o.bound && ~isempty(xs)
    xb = linspace(min(xs), max(xs), 200);
    if strcmp(r{1}.settings.symbols, 'onoff')
      yb = 0.5 * erfc(sqrt(10 .^ (xb / 10) / 2));
      boundName = 'bound, one tap: Q(sqrt(Eb/N0))';
    else
      yb = 0.5 * erfc(sqrt(10 .^ (xb / 10)));
      boundName = 'bound, one tap: Q(sqrt(2 Eb/N0))';
    end
    hb = plot(ax, xb, yb, 'k-', 'linewidth', 1.5);
    handles(end + 1) = hb;
    labels{end + 1} = boundName;
    low = min(low, min(yb));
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
    ylim(ax, [10 ^ floor(log10(low)), 1]);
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

function ok = display_toolkit_works()
  % Whether the toolkit in use can draw off screen here: gnuplot always
  % can; the others need a display.
  ok = strcmp(graphics_toolkit(), 'gnuplot') || ~isempty(getenv('DISPLAY'));
end

%!shared r
%! r = qarsim_ber([1 0.5], [0 4 8 30], 'detector', [0 2], 'max_bits', 4e3, 'progress', false);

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
%! q = qarsim_ber([1 0.5], [0 4], 'symbols', 'onoff', 'max_bits', 2e3, 'progress', false);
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
