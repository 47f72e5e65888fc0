function cal = end_tail_calibration(module_dir, bursts, ebn0_db)
  % END_TAIL_CALIBRATION  How well the Max-Log-MAP LLRs of the data samples
  % just before a short end tail predict their errors: bursts as a campaign
  % sends them (148 samples, 3 known symbols at each end, the 5-tap channel
  % of the README, BPSK), decoded without the dump, per bin of |LLR| the
  % errors observed against those the LLRs predict (the sum of
  % 1 / (1 + exp(|LLR|))). Also counts the data samples that came out
  % certain (soft value 1e300) and the errors among them.
  %
  % From the repository root, after building:
  %
  %   octave-cli --norc -q --eval "addpath('bench'); end_tail_calibration();"
  %
  % module_dir  folder of qarsim.mex (default build/octave), e.g. an older
  %             build to compare with
  % bursts      number of bursts (default 2000)
  % ebn0_db     Eb/N0 in dB (default 4); Eb = sum |h|^2, N0 the variance
  %             of the complex noise
  %
  % The bits and the noise come from Octave's rand and randn with a fixed
  % state, so two modules see the same bursts. Prints the table; cal holds
  % edges, count, errors, predicted, certain, certainErrors.

  here = fileparts(mfilename("fullpath"));
  if nargin < 1 || isempty(module_dir)
    module_dir = fullfile(here, "..", "build", "octave");
  end
  if nargin < 2 || isempty(bursts)
    bursts = 2000;
  end
  if nargin < 3 || isempty(ebn0_db)
    ebn0_db = 4;
  end
  addpath(module_dir);
  saved = getenv("QARSIM_DUMP");
  setenv("QARSIM_DUMP", "0");
  restore = onCleanup(@() setenv("QARSIM_DUMP", saved));

  n = 148;
  known = 3;
  h = complex([0.74 0.50 0.33 0.20 0.10], [0.1 -0.2 0.15 0 -0.05]);
  taps = numel(h);
  n0 = sum(abs(h) .^ 2) / 10 ^ (ebn0_db / 10);
  sigma = sqrt(n0 / 2);
  % The data samples within the channel's memory of the end tail.
  near = (n - known - taps + 1):(n - known);
  data = (known + 1):(n - known);
  edges = [0 0.5 1 1.5 2 3 4 5 6 8 10 Inf];
  bins = numel(edges) - 1;
  cal.edges = edges;
  cal.count = zeros(1, bins);
  cal.errors = zeros(1, bins);
  cal.predicted = zeros(1, bins);
  cal.certain = 0;
  cal.certainErrors = 0;
  rand("state", 148);
  randn("state", 148);
  for k = 1:bursts
    % taps-1 symbols before the block, then the block.
    bits = double(rand(1, n + taps - 1) > 0.5);
    s = 2 * bits - 1;
    y = filter(h, 1, s)(taps:end) + sigma * complex(randn(1, n), randn(1, n));
    s = s(taps:end);
    bits = bits(taps:end);
    [paths, soft] = qarsim(y, h, s(1:known), s(end - known + 1:end), [-1 2]);
    wrong = (paths > 0) != (bits > 0);
    certain = soft(data) >= 1e300;
    cal.certain += sum(certain);
    cal.certainErrors += sum(wrong(data)(certain));
    magnitude = soft(near) / n0;
    for b = 1:bins
      in = magnitude >= edges(b) & magnitude < edges(b + 1);
      cal.count(b) += sum(in);
      cal.errors(b) += sum(wrong(near)(in));
      cal.predicted(b) += sum(1 ./ (1 + exp(magnitude(in))));
    end
  end

  printf("%d bursts of %d samples, %d+%d known, %d taps, Eb/N0 %g dB, samples %d..%d (from 1)\n", ...
         bursts, n, known, known, taps, ebn0_db, near(1), near(end));
  printf("%-12s %8s %8s %10s %10s %10s\n", "|LLR|", "samples", "errors", "predicted", "observed", "expected");
  for b = 1:bins
    printf("%-12s %8d %8d %10.2f %10.2e %10.2e\n", sprintf("[%g, %g)", edges(b), edges(b + 1)), ...
           cal.count(b), cal.errors(b), cal.predicted(b), cal.errors(b) / cal.count(b), ...
           cal.predicted(b) / cal.count(b));
  end
  printf("data samples at 1e300: %d, wrong among them: %d\n", cal.certain, cal.certainErrors);
end
