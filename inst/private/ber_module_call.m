function varargout = ber_module_call(what, varargin)
  % One call of the qarsim module with its console text captured, for the
  % campaign's set-up calls (the channel, a probe per detector):
  %   [r1, ..., rn, text] = ber_module_call(what, kandata, h, ...)
  % returns the module's n results and, last, what it printed. A call the
  % module refuses (it prints "Quitting", or gives fewer results than asked
  % for) ends in the error qarsim:ber:moduleRefused (ber_module_refused)
  % with the module's own words.
  %   what:     what the call is for, in the message ('the channel')
  %   varargin: the arguments of qarsim, as qarsim takes them
  n = max(nargout - 1, 0);
  results = cell(1, n);
  failure = [];
  if n > 0
    text = evalc('try, [results{1:n}] = qarsim(varargin{:}); catch failure, end');
  else
    text = evalc('try, qarsim(varargin{:}); catch failure, end');
  end
  ber_module_refused(text, what);
  if ~isempty(failure)
    % No "Quitting", yet no results: say what the host said, and what the
    % module printed before it.
    error('qarsim:ber:moduleRefused', 'qarsim_ber: qarsim refused %s:\n%s%s', what, text, ...
          failure.message);
  end
  varargout = [results, {text}];
end
