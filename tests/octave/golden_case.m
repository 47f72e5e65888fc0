function c = golden_case(line)
  % Parses one line of the golden table of whole calls (columns as in
  % tests/golden/golden_calls.h); [] for a comment or a blank line.
  c = [];
  fields = strsplit(strtrim(line));
  if isempty(fields{1}) || fields{1}(1) == "#"
    return;
  end
  if numel(fields) != 15 && numel(fields) != 16
    error("golden table: %d fields in: %s", numel(fields), line);
  end
  c.id = fields{1};
  c.seed = str2double(fields{2});
  c.data = fields{3};
  c.orient = fields{4};
  c.h = fields{5};
  c.taps = str2double(fields{6});
  c.cols = str2double(fields{7});
  c.ndata = str2double(fields{8});
  [c.hasInit, c.init] = values(fields{9});
  [c.hasOut, c.out] = values(fields{10});
  [c.hasFlags, c.flags] = values(fields{11});
  [c.hasHpoints, c.hpoints] = values(fields{12});
  c.nlhs = str2double(fields{13});
  c.resultsDigest = fields{14};
  c.textDigest = fields{15};
  % The dump field: QARSIM_DUMP=VALUE sets that variable for the call.
  c.setsDump = numel(fields) == 16;
  c.dumpValue = "";
  if c.setsDump
    prefix = "QARSIM_DUMP=";
    if ! strncmp(fields{16}, prefix, numel(prefix))
      error("golden table: bad dump field in: %s", line);
    end
    c.dumpValue = fields{16}(numel(prefix) + 1:end);
  end
end

function [given, v] = values(token)
  given = ! strcmp(token, "-");
  v = [];
  if given && ! strcmp(token, "[]")
    parts = strsplit(token, ",");
    v = zeros(1, numel(parts));
    for i = 1:numel(parts)
      v(i) = str2double(parts{i});
    end
  end
end
