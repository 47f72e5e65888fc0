function o = option_pairs(o, args, pairs_text, strings_text, unknown_text, id)
  % Sets the options named in name, value pairs; names are case-blind.
  %   o:            struct of the defaults, one field per option name
  %   args:         cell array of the pairs, as the caller was given them
  %   pairs_text:   the error for an odd number of arguments
  %   strings_text: the error for a name that is not a string, checked
  %                 before the name is lowered; empty: such a name is
  %                 lowered as it is and counts as unknown
  %   unknown_text: the error for a name that is not a field of o; a %s in
  %                 it receives the lowered name
  %   id:           optional, the first part of the error identifiers, e.g.
  %                 'qarsim:ber': the errors are id:optionPairs (an odd
  %                 number of arguments, a name that is not a string) and
  %                 id:unknownOption; default 'qarsim:options'
  %   returns o with the given options set
  if nargin < 6
    id = 'qarsim:options';
  end
  if mod(numel(args), 2) ~= 0
    error([id ':optionPairs'], '%s', pairs_text);
  end
  for i = 1:2:numel(args)
    name = args{i};
    if ~isempty(strings_text) && ~ischar(name)
      error([id ':optionPairs'], '%s', strings_text);
    end
    if isstring(name) && isscalar(name)
      name = char(name);
    end
    if ischar(name)
      name = lower(name);
    end
    if ~ischar(name) || size(name, 1) ~= 1 || ~isfield(o, name)
      if isempty(strfind(unknown_text, '%s'))
        error([id ':unknownOption'], '%s', unknown_text);
      else
        error([id ':unknownOption'], unknown_text, name);
      end
    end
    o.(name) = args{i + 1};
  end
end
