function test_golden_calls()
  % Every call of the golden table through the real module: the results'
  % bits and the console text (as evalc sees it) must give the digests that
  % the unit tests' fake host gave when the table was written.
  tablePath = getenv("QARSIM_GOLDEN_TABLE");
  assert(! isempty(tablePath), "QARSIM_GOLDEN_TABLE names the golden table");
  lines = strsplit(fileread(tablePath), "\n");
  count = 0;
  bad = {};
  for i = 1:numel(lines)
    c = golden_case(lines{i});
    if isempty(c)
      continue;
    end
    count++;
    [resultsDigest, textDigest] = golden_call(c);
    what = "";
    if ! strcmp(resultsDigest, c.resultsDigest)
      what = [what " results"];
    end
    if ! strcmp(textDigest, c.textDigest)
      what = [what " text"];
    end
    if ! isempty(what)
      bad{end + 1} = [c.id what];
    end
  end
  assert(count > 0, "the golden table has cases");
  if ! isempty(bad)
    error("%d of %d golden calls differ:\n  %s\n", numel(bad), count, strjoin(bad, "\n  "));
  end
  printf("%d golden calls match\n", count);
end
