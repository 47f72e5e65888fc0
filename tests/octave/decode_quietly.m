function [p, s, c, text] = decode_quietly(nresults, varargin)
  % Calls qarsim(varargin{:}) asking for nresults results (0 to 3) and
  % returns them with the console text of the call. With no result asked
  % for, p is what the call left in ans.
  p = []; s = []; c = [];
  switch nresults
    case 0
      text = evalc("qarsim(varargin{:});");
      p = ans;
    case 1
      text = evalc("p = qarsim(varargin{:});");
    case 2
      text = evalc("[p, s] = qarsim(varargin{:});");
    otherwise
      text = evalc("[p, s, c] = qarsim(varargin{:});");
  end
end
