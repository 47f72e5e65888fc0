function test_decoding_trace()
  % The trace of small calls at every level, line for line: each line with
  % the lowest level that prints it (-1: printed at level 1 only), for each
  % kind of channel and the hard-decision and soft-output detectors.
  y = complex([1.1 0.4 -0.2 0.9], [0.1 -0.1 0.2 0]);
  h = complex([1 0.5], [0.1 -0.2]);
  snapshots = complex([1 0.9; 0.5 0.4], [0.1 0.1; -0.2 -0.1]);
  perSample = complex([1 0.9 0.8 0.7; 0.5 0.4 0.3 0.2], [0.1 0.1 0 0; -0.2 -0.1 0 0.1]);
  calls = {
    % name, h, flags [1 2 4], h-points, nkanal, CIR columns, mode line, detector line and level
    "time invariant",  h,         [-1 0 0], [3 17], 2, 2, " Time Invariant\n",            {1, " with Tailbits \n"};
    "interpolation",   snapshots, [-1 1 0], [0 3],  0, 2, " Timevariant Interpolation\n", {-1, " Hagenauer \n\n"};
    "extrapolation",   snapshots, [0 0 1],  [1 2],  0, 2, " Timevariant Extrapolation\n", {1, " with Tailbits \n"};
    "extern computed", perSample, [0 1 1],  [],     0, 4, " Extern Computed\n",           {-1, " Hagenauer \n\n"};
  };
  banner = { 1, " Viterbi Decoder V3.0\n";
             1, " qarsim: binary trellis detector with soft output, a MEX module\n";
             1, " released under the BSD 3-Clause License\n" };
  for c = 1:rows(calls)
    [name, hc, f, hp, nkanal, cols, modeLine, done] = calls{c, :};
    hpointList = "";
    if ! isempty(hp)
      hpointList = sprintf("%4d  ", hp);
    end
    if f(1) == -1
      bpsk = {1, " BPSK \n"};
    else
      bpsk = cell(0, 2);
    end
    timeVariant = cell(0, 2);
    if nkanal == 0
      timeVariant = {1, " time variant\n"};
    end
    run = [{ 2, "komplexdatenpruefung\n";
             2, "daten\n";
             1, "ndata=4\n";
             2, "zeilen=1  spalten=4\n";
             2, "kanal\n";
             1, sprintf(" nkanal %d\n", nkanal);
             2, sprintf("hzeilen=2  hspalten=%d\n", cols) };
           timeVariant;
           { 2, sprintf("mh: zeilen=2  spalten=%d\n", cols);
             2, "output pfade\n";
             2, "vdecode: zeilen=4  \n";
             2, "output softwerte\n";
             3, "sova_output: zeilen=4  \n";
             2, "output interpolierte CIR\n";
             3, "hint: zeilen=2  hspalten=4\n";
             2, "initdaten\n";
             1, " ninit  1\n";
             1, " nout   1\n";
             2, "offset \n" };
           bpsk;
           { 2, "platzierung fuer kanalmatrix\n";
             2, ["hpoints:" hpointList "\n"];
             2, "\n";
             2, "interpolation strategy\n";
             1, modeLine;
             2, "uebergangswahrscheinlichkeiten berechnen\n";
             2, "start der viterbialgorithmen\n";
             done{:};
             2, "output zurueckgeben\n";
             2, "sova_output\n";
             2, "int CIR\n";
             2, "free pointers\n";
             2, "end.\n\n" }];
    lines = [banner; run];
    for level = 0:4
      expected = "";
      for k = 1:rows(lines)
        [threshold, text] = lines{k, :};
        if (threshold == -1 && level == 1) || (threshold > 0 && level >= threshold)
          expected = [expected text];
        end
      end
      [~, ~, ~, text] = decode_quietly(3, y, hc, [1], [0], [f(1) f(2) 1 f(3) level], hp);
      check_equal_text(text, expected, sprintf("%s: trace at level %d", name, level));
    end
  end

  % The Max-Log-MAP detector's line follows its matrix dump, at level 1
  % only; at level 2 the dump sits between the start line and the output
  % lines.
  for level = 1:3
    [~, ~, ~, map] = decode_quietly(1, y, h, [], [], [0 2 1 0 level]);
    assert(isempty(strfind(map, " Max Log Map Type I \n\n")) == (level != 1), sprintf("Max-Log-MAP line at level %d", level));
    assert(isempty(strfind(map, " with Tailbits \n")), "hard-decision line only for the hard-decision detector");
    if level == 1
      assert(strcmp(map(end - numel(" Max Log Map Type I \n\n") + 1:end), " Max Log Map Type I \n\n"), "Max-Log-MAP line last");
    else
      starts = strfind(map, "start der viterbialgorithmen\n");
      rowLine = strfind(map, " Row 0\n");
      output = strfind(map, "output zurueckgeben\n");
      assert(numel(starts) == 1 && ! isempty(rowLine) && starts < rowLine(1) && rowLine(end) < output, ...
             sprintf("Max-Log-MAP dump inside the trace at level %d", level));
    end
  end

  % A refused call's trace ends with its message.
  text = evalc("qarsim(y, snapshots, [], [], [0 1 1 0 2], [1 2 3]);");
  ending = "platzierung fuer kanalmatrix\nnumber of hPoints=3, must match Channel=2   Quitting\n";
  assert(strcmp(text(end - numel(ending) + 1:end), ending), "refusal after the trace");
end
