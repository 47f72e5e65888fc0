function test_ber_core_refusals()
  % Hostile calls of the campaign core's module: every one is answered by
  % an error of its own (identifier qarsim:ber_core:...), none crashes the
  % session, and the session still runs a campaign afterwards.
  settings = [1 1 100 3 0 0 -1 1 0.5 10 100 0 0 0 0 0 3];
  counts = [zeros(1, 8), 1, 1, zeros(1, 12)];
  good = {1, settings, [0 2], [0 1 Inf], complex([1 0.5 0.2], [0 0 0]), [], 0, 5, counts, 2};
  result = qarsim_ber_core(good{:});
  assert(numel(result) == numel(counts));
  bad = {
    {}
    {'run'}
    {int8(1)}
    {1}
    {6}
    {1, settings}
    {1, single(settings), good{3:end}}
    {1, int32(settings), good{3:end}}
    {1, complex(settings, settings), good{3:end}}
    {1, sparse(settings), good{3:end}}
    {1, {settings}, good{3:end}}
    {1, struct('a', 1), good{3:end}}
    {1, settings(1:5), good{3:end}}
    {1, [NaN settings(2:end)], good{3:end}}
    {1, settings, 'hard', good{4:end}}
    {1, settings, [0 0], good{4:end}}
    {1, settings, [0 1 2 1], good{4:end}}
    {1, settings, [0 2], [1 0], good{5:end}}
    {1, settings, [0 2], [0 NaN], good{5:end}}
    {1, settings, [0 2], [0 1 Inf], [1 NaN 0], good{6:end}}
    {1, settings, [0 2], [0 1 Inf], complex([1 0.5], [0 0]), good{6:end}}
    {1, settings, [0 2], [0 1 Inf], true(1, 3), good{6:end}}
    {good{1:6}, -1, good{8:end}}
    {good{1:6}, 2^32, good{8:end}}
    {good{1:7}, 0, good{9:end}}
    {good{1:7}, 1.5, good{9:end}}
    {good{1:8}, counts(1:3), good{10}}
    {good{1:8}, [counts(1:end - 1) Inf], good{10}}
    {good{1:9}, -2}
    {good{1:9}, 1e6}
    {good{1:9}, 'all'}
    {2, settings, good{3:6}}
    {2, settings, good{3:6}, -1}
    {4, 1, 1, 0, 1, 0, 2e8}
    {5, 1, 1, 0, 1, 0}
  };
  for k = 1:numel(bad)
    id = '';
    try
      qarsim_ber_core(bad{k}{:});
    catch failure
      id = failure.identifier;
      assert(strncmp(failure.message, 'qarsim_ber_core: ', 17), failure.message);
    end
    assert(strncmp(id, 'qarsim:ber_core:', 16), sprintf('call %d: identifier "%s"', k, id));
  end
  % The session is as it was: the same call gives the same counts.
  again = qarsim_ber_core(good{:});
  assert(isequal(again([1:6 9:end]), result([1:6 9:end])));  % all but the seconds
  % And a campaign still runs.
  r = qarsim_ber([1 0.5], 4, 'max_bits', 1e4, 'min_errors', Inf, 'progress', false);
  assert(r.bits(1) >= 1e4);
end
