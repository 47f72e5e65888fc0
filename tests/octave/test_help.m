function test_help()
  % help qarsim describes the call, every flag with its default, the
  % results, and shows examples.
  text = evalc("help qarsim");
  wanted = { "[paths, soft, cir] = qarsim(kandata, h, init, out, flags, hpoints)", ...
             "kandata", "hpoints", "default 0", "default 1", "Max-Log-MAP", ...
             "extrapolate", "paths", "soft", "cir", "Examples:", "evalc", "QARSIM_DUMP", "QARSIM_KERNEL" };
  for k = 1:numel(wanted)
    assert(! isempty(strfind(text, wanted{k})), ["help text lacks: " wanted{k}]);
  end
end
