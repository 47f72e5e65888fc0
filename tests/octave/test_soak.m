function test_soak()
  % A long campaign in one session: about 100,000 tiny calls of every kind
  % (each detector, each channel mode, refusals, one to three results) must
  % not make the session grow. Resident memory is read after a warm-up and
  % again at the end; the growth over the measured calls must stay under one
  % byte per call on average.
  y = complex([0.9 1.2 -0.1 0.4 1.1 0.2 0.8 -0.3], [0.1 -0.2 0.05 0.3 0 0.1 -0.1 0.2]);
  h = complex([1 0.5 0.2], [0.1 -0.2 0.05]);
  snap = complex([1 0.9 0.8; 0.5 0.4 0.45], [0.1 0.1 0; -0.2 -0.1 -0.15]);
  perSample = complex(ones(2, 8), 0.1 * ones(2, 8));
  calls = {
    % nlhs, arguments
    1, {y, h};
    2, {y, h, [1], [0], [0 0 1 0 0]};
    3, {y, h, [], [], [-1 1 2 0 0]};
    3, {y, snap, [], [], [0 1 1 0 0]};                   % interpolation
    2, {y, snap, [], [], [0 0 1 1 0], [2 4 6]};          % side-extrapolation
    3, {y, snap, [], [], [0 1 1 0 0], [2 4 6]};          % handed over
    3, {y, snap, [], [], [0 1 1 1 0], [0 4 7]};          % handed back
    1, {y, snap, [], [], [0 1 1 0 0], [5 3 1]};          % unusable h-points
    3, {y, perSample, [1 0], [0 1]};                     % one CIR per sample
    0, {y, snap, [], [], [], [1 2]};                     % h-point count refused
    0, {real(y), h};                                     % not complex
    0, {y, complex(ones(1, 10), ones(1, 10))};           % too many taps
    0, {y, h, [], [], [3]};                              % bad flag
    0, {y(1:2), h, [1 0 1]};                             % tail longer than block
    0, {y};                                              % usage text
  };
  maxLogMap = {
    3, {y, h, [1], [0], [0 2 1 0 0]};
    3, {y, snap, [], [], [0 2 1 1 0]};
  };
  rounds = 6250;          % 16 calls a round: 100,000 calls
  warmup = 500;

  % The warm-up also reads the resident memory, so that the reading's own
  % first-use storage (file reading, the pattern) is not counted.
  for round = 1:warmup
    run_round(calls, maxLogMap{1 + mod(round, 2), 2});
    before = resident_bytes();
  end
  before = resident_bytes();
  for round = 1:rounds
    run_round(calls, maxLogMap{1 + mod(round, 2), 2});
  end
  after = resident_bytes();
  measured = rounds * (rows(calls) + 1);
  perCall = (after - before) / measured;
  printf("soak: %d calls, resident %d -> %d bytes, %.3f bytes per call\n", measured, before, after, perCall);
  assert(perCall < 1, sprintf("the session grew by %.1f bytes per call", perCall));
end

function run_round(calls, mapArgs)
  % One call of each kind, its console text (h-point messages, refusals,
  % the Max-Log-MAP matrix dump) caught by evalc.
  for k = 1:rows(calls)
    [nlhs, args] = calls{k, :};
    switch nlhs
      case 0
        evalc("qarsim(args{:});");
      case 1
        evalc("p = qarsim(args{:});");
      case 2
        evalc("[p, s] = qarsim(args{:});");
      otherwise
        evalc("[p, s, c] = qarsim(args{:});");
    end
  end
  evalc("[p, s, c] = qarsim(mapArgs{:});");
end

function bytes = resident_bytes()
  text = fileread("/proc/self/status");
  kib = str2double(regexp(text, "VmRSS:\\s*(\\d+)\\s*kB", "tokens", "once"){1});
  bytes = kib * 1024;
end
