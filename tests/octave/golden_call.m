function [resultsDigest, textDigest, text, results] = golden_call(c)
  % Calls qarsim as golden-table case c describes it and fingerprints the
  % call: MD5 of the results' bits (count and shapes first, real(cir) and
  % imag(cir) for the third) and MD5 of the console text.
  args = golden_inputs(c);
  % The dump field sets QARSIM_DUMP for this call alone (an empty value,
  % which keeps the dump as no value does, is restored as unset).
  if c.setsDump
    had = getenv("QARSIM_DUMP");
    setenv("QARSIM_DUMP", c.dumpValue);
    unwind_protect
      [resultsDigest, textDigest, text, results] = call_and_digest(c, args);
    unwind_protect_cleanup
      if isempty(had)
        unsetenv("QARSIM_DUMP");
      else
        setenv("QARSIM_DUMP", had);
      end
    end_unwind_protect
  else
    [resultsDigest, textDigest, text, results] = call_and_digest(c, args);
  end
end

function [resultsDigest, textDigest, text, results] = call_and_digest(c, args)
  k = c.nlhs;
  if k == 0
    clear ans;
    text = evalc("qarsim(args{:});");
    if exist("ans", "var")
      results = {ans};
    else
      results = {};
    end
  else
    % Named results: a call that leaves them unset fails the assignment
    % (a cs-list target would take the unset values silently).
    ok = false;
    switch k
      case 1
        text = evalc("try, p = qarsim(args{:}); ok = true; catch, end");
        if ok, results = {p}; end
      case 2
        text = evalc("try, [p, s] = qarsim(args{:}); ok = true; catch, end");
        if ok, results = {p, s}; end
      otherwise
        text = evalc("try, [p, s, cir] = qarsim(args{:}); ok = true; catch, end");
        if ok, results = {p, s, cir}; end
    end
    if ! ok
      results = {};
    end
  end
  if isempty(results)
    bytes = "no results\n";
  else
    bytes = sprintf("results %d", numel(results));
    for i = 1:numel(results)
      bytes = [bytes sprintf(" %dx%d", rows(results{i}), columns(results{i}))];
    end
    bytes = [bytes "\n"];
    for i = 1:numel(results)
      bytes = [bytes doubleBytes(real(results{i}))];
      if i == 3
        % A trajectory whose imaginary part is all zero may come back real.
        bytes = [bytes doubleBytes(imag(results{i}))];
      end
    end
  end
  resultsDigest = hash("md5", bytes);
  textDigest = hash("md5", text);
end

function s = doubleBytes(values)
  s = char(typecast(double(values(:)).', "uint8"));
end
