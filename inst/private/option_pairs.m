function o = option_pairs(o, args, pairs_text, strings_text, unknown_text)
  % Sets the options named in name, value pairs; names are case-blind.
  %   o:            struct of the defaults, one field per option name
  %   args:         cell array of the pairs, as the caller was given them
  %   pairs_text:   the error for an odd number of arguments
  %   strings_text: the error for a name that is not a string, checked
  %                 before the name is lowered; empty: such a name is
  %                 lowered as it is and counts as unknown
  %   unknown_text: the error for a name that is not a field of o; a %s in
  %                 it receives the lowered name
  %   returns o with the given options set
  if mod(numel(args), 2) ~= 0
    error(pairs_text);
  end
  for i = 1:2:numel(args)
    name = args{i};
    if ~isempty(strings_text) && ~ischar(name)
      error(strings_text);
    end
    name = lower(name);
    if ~ischar(name) || ~isfield(o, name)
      if isempty(strfind(unknown_text, '%s'))
        error(unknown_text);
      else
        error(unknown_text, name);
      end
    end
    o.(name) = args{i + 1};
  end
end
