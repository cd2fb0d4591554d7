// The report page's drawing: the tables and the charts of the report
// document that the page carries, with d3 (version 3). Every text from the
// document (hosts, unit ids, reason codes, pools) goes in with .text() or
// as an attribute value, never as markup.
(function () {
  'use strict';

  function embedded(id) {
    return JSON.parse(document.getElementById(id).textContent);
  }
  var report = embedded('varnel-report');
  var T = embedded('varnel-texts');
  var main = d3.select('#report');

  var stations = report.stations || [];
  var hourRows = report.hours || [];
  var reasons = report.reasons || [];
  var pools = report.pools || [];

  function missing(value) {
    return value === null || value === undefined;
  }
  var percent = d3.format('.1%');
  var seconds = d3.format(',.1f');
  function yieldText(value) {
    return missing(value) ? '-' : percent(value);
  }
  function countText(value) {
    return missing(value) ? '-' : String(value);
  }
  function timeText(ms) {
    return missing(ms) ? '-' : seconds(ms / 1000) + ' s';
  }
  function plainText(value) {
    return missing(value) || value === '' ? '-' : String(value);
  }

  // The hours of the period in order, and the stations in the report's
  // order (with any that only the hours name after them).
  var hours = d3.set(hourRows.map(function (row) { return row.hour; })).values().sort();
  var hosts = stations.map(function (station) { return station.host; });
  hourRows.forEach(function (row) {
    if (hosts.indexOf(row.host) < 0) hosts.push(row.host);
  });
  // Ten colours tell up to ten stations apart; a longer line gets twenty.
  var color = (hosts.length > 10 ? d3.scale.category20() : d3.scale.category10()).domain(hosts);

  // "2026-12-14T09" as "12-14 09:00".
  function hourLabel(hour) {
    return hour.length >= 13 ? hour.slice(5, 10) + ' ' + hour.slice(11, 13) + ':00' : hour;
  }

  // ---- The heading: the period and the filters.
  main.append('h1').text(T.title);
  var period = report.period || {};
  var filter = report.filter || {};
  var heading = main.append('dl').attr('class', 'period');
  [
    [T.since, period.since, T.open_end],
    [T.until, period.until, T.open_end],
    [T.first_hour, period.first_hour, '-'],
    [T.last_hour, period.last_hour, '-'],
    [T.filter_host, filter.host, T.open_end],
    [T.filter_port, filter.port, T.open_end],
    [T.generated, report.generated, '-']
  ].forEach(function (item) {
    heading.append('dt').text(item[0]);
    heading.append('dd').text(missing(item[1]) || item[1] === '' ? item[2] : String(item[1]));
  });

  // ---- Tables. A column: its title, the text of a row, and whether it is
  // a number (right-aligned) or a mark.
  function table(parent, columns, rows, rowClass) {
    if (rows.length === 0) {
      parent.append('p').attr('class', 'empty').text(T.none);
      return;
    }
    var element = parent.append('div').attr('class', 'table-frame').append('table')
      .attr('class', columns.length <= 4 ? 'narrow' : null);
    element.append('thead').append('tr').selectAll('th').data(columns).enter().append('th')
      .attr('class', function (column) { return column.number ? 'number' : null; })
      .text(function (column) { return column.title; });
    element.append('tbody').selectAll('tr').data(rows).enter().append('tr')
      .attr('class', rowClass || null)
      .selectAll('td')
      .data(function (row) {
        return columns.map(function (column) { return { column: column, row: row }; });
      })
      .enter().append('td')
      .attr('class', function (cell) {
        if (cell.column.mark && cell.column.mark(cell.row)) return 'mark';
        if (cell.column.number) return 'number';
        return cell.column.word ? 'word' : 'text';
      })
      .text(function (cell) { return cell.column.value(cell.row); });
  }

  // A column of numbers, of texts that may break anywhere (hosts, unit
  // ids), or of short words kept on one line (hours, ports, results).
  function column(title, value, number) {
    return { title: title, value: value, number: !!number };
  }
  function wordColumn(title, value) {
    return { title: title, value: value, word: true };
  }
  var figureColumns = [
    column(T.units, function (r) { return countText(r.units); }, true),
    column(T.attempts, function (r) { return countText(r.attempts); }, true),
    column(T.passed, function (r) { return countText(r.passed); }, true),
    column(T.failed, function (r) { return countText(r.failed); }, true),
    column(T.retests, function (r) { return countText(r.retests); }, true),
    column(T.first_pass_yield, function (r) { return yieldText(r.first_pass_yield); }, true),
    column(T.final_yield, function (r) { return yieldText(r.final_yield); }, true),
    column(T.median_unit, function (r) { return timeText(r.median_unit_ms); }, true),
    column(T.p95_unit, function (r) { return timeText(r.p95_unit_ms); }, true)
  ];
  var hostColumn = column(T.host, function (r) { return plainText(r.host); });

  function section(title, className) {
    var element = main.append('section').attr('class', className);
    element.append('h2').text(title);
    return element;
  }

  // ---- Charts: an SVG of a fixed drawing size that scales to the page.
  var chartWidth = 1060;
  var margin = { top: 16, right: 64, bottom: 40, left: 64 };

  function chartArea(parent, title, height, bottom) {
    var svg = parent.append('svg')
      .attr('viewBox', '0 0 ' + chartWidth + ' ' + height)
      .attr('role', 'img')
      .attr('aria-label', title);
    var inner = svg.append('g')
      .attr('transform', 'translate(' + margin.left + ',' + margin.top + ')');
    return {
      svg: svg,
      g: inner,
      width: chartWidth - margin.left - margin.right,
      height: height - margin.top - (bottom || margin.bottom)
    };
  }

  // The keys of a chart, above it: a swatch and a name each, wrapping
  // onto more lines where there are many.
  function legend(parent, entries) {
    var keys = parent.append('div').attr('class', 'legend').selectAll('span.key')
      .data(entries).enter().append('span').attr('class', 'key');
    keys.append('span')
      .attr('class', function (entry) { return entry.line ? 'swatch line' : 'swatch'; })
      .style('background-color', function (entry) { return entry.color; });
    keys.append('span').text(function (entry) { return entry.name; });
  }

  // The hours along the bottom, every so many labelled where they would
  // crowd each other.
  function hourAxis(area, scale) {
    var every = Math.max(1, Math.ceil((hours.length * 84) / area.width));
    var axis = d3.svg.axis().scale(scale).orient('bottom')
      .tickValues(hours.filter(function (hour, i) { return i % every === 0; }))
      .tickFormat(hourLabel);
    area.g.append('g').attr('class', 'axis x-axis')
      .attr('transform', 'translate(0,' + area.height + ')').call(axis);
  }

  function leftAxis(area, scale, axis, title) {
    area.g.append('g').attr('class', 'grid')
      .call(d3.svg.axis().scale(scale).orient('left').tickValues(axis.tickValues())
        .ticks(5).tickSize(-area.width, 0).tickFormat(''));
    area.g.append('g').attr('class', 'axis y-axis').call(axis);
    area.g.append('text').attr('class', 'axis-title')
      .attr('transform', 'rotate(-90)')
      .attr('x', -area.height / 2).attr('y', -margin.left + 16)
      .style('text-anchor', 'middle').text(title);
  }

  // Whole numbers only on a count axis.
  function countAxis(scale) {
    var values = scale.ticks(6).filter(function (v) { return Math.round(v) === v; });
    return d3.svg.axis().scale(scale).orient('left').tickValues(values)
      .tickFormat(d3.format('d'));
  }

  function hostEntries() {
    return hosts.map(function (host) { return { name: host, color: color(host) }; });
  }

  // Units per hour, one bar per station in each hour.
  function drawUnits(parent) {
    if (hourRows.length === 0) {
      parent.append('p').attr('class', 'empty').text(T.none);
      return;
    }
    legend(parent, hostEntries());
    var area = chartArea(parent, T.units_chart, 300);
    var x = d3.scale.ordinal().domain(hours).rangeRoundBands([0, area.width], 0.2);
    var xHost = d3.scale.ordinal().domain(hosts).rangeBands([0, x.rangeBand()], 0.08);
    var most = d3.max(hourRows, function (row) { return row.units; }) || 0;
    var y = d3.scale.linear().domain([0, Math.max(1, most)]).nice().range([area.height, 0]);
    leftAxis(area, y, countAxis(y), T.units);
    hourAxis(area, x);
    area.g.selectAll('rect.units-bar').data(hourRows).enter().append('rect')
      .attr('class', 'units-bar')
      .attr('data-host', function (row) { return row.host; })
      .attr('data-hour', function (row) { return row.hour; })
      .attr('data-units', function (row) { return row.units; })
      .attr('x', function (row) { return x(row.hour) + xHost(row.host); })
      .attr('width', xHost.rangeBand())
      .attr('y', function (row) { return y(row.units); })
      .attr('height', function (row) { return area.height - y(row.units); })
      .style('fill', function (row) { return color(row.host); })
      .append('title')
      .text(function (row) { return row.host + ' · ' + hourLabel(row.hour) + ' · ' + row.units; });
  }

  // First-pass yield per hour, one line per station; an hour without
  // units has no yield and leaves a gap.
  function drawYield(parent) {
    if (hourRows.length === 0) {
      parent.append('p').attr('class', 'empty').text(T.none);
      return;
    }
    legend(parent, hostEntries());
    var area = chartArea(parent, T.yield_chart, 260);
    var x = d3.scale.ordinal().domain(hours).rangeRoundBands([0, area.width], 0.2);
    function middle(hour) { return x(hour) + x.rangeBand() / 2; }
    function known(row) { return !missing(row.first_pass_yield); }
    // From a tenth below the lowest yield up to the whole, so that the
    // hours of a good line do not crowd at the top.
    var lowest = d3.min(hourRows.filter(known), function (row) { return row.first_pass_yield; });
    var bottom = missing(lowest) ? 0 : Math.max(0, Math.floor(lowest * 10) / 10 - 0.1);
    var step = 1 - bottom > 0.5 ? 0.2 : 0.1;
    var y = d3.scale.linear().domain([bottom, 1]).range([area.height, 0]);
    leftAxis(area, y, d3.svg.axis().scale(y).orient('left')
      .tickValues(d3.range(Math.round(bottom / step), Math.round(1 / step) + 1)
        .map(function (i) { return Math.round(i * step * 100) / 100; }))
      .tickFormat(d3.format('.0%')), T.first_pass_yield);
    hourAxis(area, x);
    var line = d3.svg.line().defined(known)
      .x(function (row) { return middle(row.hour); })
      .y(function (row) { return y(row.first_pass_yield); });
    hosts.forEach(function (host) {
      var rows = hourRows.filter(function (row) { return row.host === host; });
      area.g.append('path').datum(rows).attr('class', 'yield-line')
        .attr('data-host', host).attr('d', line).style('stroke', color(host));
    });
    area.g.selectAll('circle.fpy-point').data(hourRows.filter(known)).enter().append('circle')
      .attr('class', 'fpy-point')
      .attr('data-host', function (row) { return row.host; })
      .attr('data-hour', function (row) { return row.hour; })
      .attr('data-yield', function (row) { return row.first_pass_yield; })
      .attr('cx', function (row) { return middle(row.hour); })
      .attr('cy', function (row) { return y(row.first_pass_yield); })
      .attr('r', 3.5)
      .style('fill', function (row) { return color(row.host); })
      .append('title')
      .text(function (row) {
        return row.host + ' · ' + hourLabel(row.hour) + ' · ' + yieldText(row.first_pass_yield);
      });
  }

  // The reasons, most first, as bars of their count, with the cumulative
  // share as a line on the right-hand scale.
  var cumulative = [];
  reasons.reduce(function (sum, reason) {
    var next = sum + (reason.share || 0);
    cumulative.push(Math.min(1, next));
    return next;
  }, 0);

  // A code as an axis label: a long one cut short (the table has it whole).
  function shortened(text) {
    var most = 16;
    return text.length > most ? text.slice(0, most - 1) + '\u2026' : text;
  }

  function drawPareto(parent) {
    if (reasons.length === 0) {
      parent.append('p').attr('class', 'empty').text(T.none);
      return;
    }
    legend(parent, [
      { name: T.count, color: '#3b6ea8' },
      { name: T.cumulative, color: '#c2410c', line: true }
    ]);
    var area = chartArea(parent, T.pareto_chart, 320, 80);
    var codes = reasons.map(function (reason, i) { return i; });
    var x = d3.scale.ordinal().domain(codes).rangeRoundBands([0, area.width], 0.3);
    function middle(i) { return x(i) + x.rangeBand() / 2; }
    var most = d3.max(reasons, function (reason) { return reason.count; }) || 0;
    // Room above the tallest bar for its count.
    var y = d3.scale.linear().domain([0, Math.max(1, most * 1.08)]).nice()
      .range([area.height, 0]);
    var share = d3.scale.linear().domain([0, 1]).range([area.height, 0]);
    leftAxis(area, y, countAxis(y), T.count);
    area.g.append('g').attr('class', 'axis share-axis')
      .attr('transform', 'translate(' + area.width + ',0)')
      .call(d3.svg.axis().scale(share).orient('right')
        .tickValues([0, 0.2, 0.4, 0.6, 0.8, 1]).tickFormat(d3.format('.0%')));
    var axis = area.g.append('g').attr('class', 'axis x-axis')
      .attr('transform', 'translate(0,' + area.height + ')')
      .call(d3.svg.axis().scale(x).orient('bottom')
        .tickFormat(function (i) { return shortened(reasons[i].code); }));
    axis.selectAll('.tick text')
      .style('text-anchor', 'end')
      .attr('transform', 'rotate(-30)')
      .attr('dx', '-0.4em').attr('dy', '0.6em');

    area.g.selectAll('rect.reason-bar').data(reasons).enter().append('rect')
      .attr('class', 'reason-bar')
      .attr('data-code', function (reason) { return reason.code; })
      .attr('data-count', function (reason) { return reason.count; })
      .attr('x', function (reason, i) { return x(i); })
      .attr('width', x.rangeBand())
      .attr('y', function (reason) { return y(reason.count); })
      .attr('height', function (reason) { return area.height - y(reason.count); })
      .append('title')
      .text(function (reason) {
        return reason.code + ' · ' + reason.count + ' · ' + yieldText(reason.share);
      });
    area.g.selectAll('text.reason-count').data(reasons).enter().append('text')
      .attr('class', 'reason-count')
      .attr('x', function (reason, i) { return middle(i); })
      .attr('y', function (reason) { return y(reason.count) - 4; })
      .style('text-anchor', 'middle')
      .text(function (reason) { return reason.count; });

    var line = d3.svg.line()
      .x(function (value, i) { return middle(i); })
      .y(function (value) { return share(value); });
    area.g.append('path').datum(cumulative).attr('class', 'pareto-cumulative').attr('d', line);
    area.g.selectAll('circle.pareto-point').data(cumulative).enter().append('circle')
      .attr('class', 'pareto-point')
      .attr('data-code', function (value, i) { return reasons[i].code; })
      .attr('data-cumulative', function (value) { return value; })
      .attr('cx', function (value, i) { return middle(i); })
      .attr('cy', function (value) { return share(value); })
      .attr('r', 3.5)
      .append('title')
      .text(function (value, i) { return reasons[i].code + ' · ' + yieldText(value); });
  }

  // ---- The page, top to bottom.
  var summary = section(T.stations, 'stations');
  var totalRow = { host: T.line_total, total: true };
  d3.keys(report.total || {}).forEach(function (key) { totalRow[key] = report.total[key]; });
  table(summary, [hostColumn].concat(figureColumns),
    stations.concat(report.total ? [totalRow] : []),
    function (row) { return row.total ? 'total' : null; });

  drawUnits(section(T.units_chart, 'chart units-chart'));
  drawYield(section(T.yield_chart, 'chart yield-chart'));

  var last = section(T.last_records, 'last-records');
  function lastOf(row) { return row.last_record || {}; }
  table(last, [
    hostColumn,
    wordColumn(T.started, function (r) { return plainText(lastOf(r).started); }),
    wordColumn(T.port, function (r) { return plainText(lastOf(r).port); }),
    column(T.unit, function (r) { return plainText(lastOf(r).unit); }),
    wordColumn(T.result, function (r) { return plainText(lastOf(r).result); }),
    {
      title: T.state, word: true, mark: function (r) { return r.quiet; },
      value: function (r) { return r.quiet ? T.quiet : T.active; }
    }
  ], stations, function (row) { return row.quiet ? 'quiet' : null; });

  var pareto = section(T.pareto_chart, 'chart pareto-chart');
  drawPareto(pareto);
  table(section(T.reasons, 'reasons'), [
    column(T.code, function (r) { return plainText(r.code); }),
    column(T.count, function (r) { return countText(r.count); }, true),
    column(T.share, function (r) { return yieldText(r.share); }, true),
    column(T.cumulative, function (r, i) { return yieldText(cumulative[reasons.indexOf(r)]); }, true)
  ], reasons);

  table(section(T.pools, 'pools'), [
    column(T.pool, function (r) { return plainText(r.pool); }),
    column(T.used, function (r) { return countText(r.used); }, true),
    column(T.left, function (r) { return countText(r.left); }, true)
  ], pools);

  table(section(T.hours, 'hours'), [
    hostColumn,
    wordColumn(T.hour, function (r) { return hourLabel(plainText(r.hour)); })
  ].concat(figureColumns).concat([
    {
      title: T.state, word: true, mark: function (r) { return r.units === 0; },
      value: function (r) { return r.units === 0 ? T.quiet_hour : ''; }
    }
  ]), hourRows, function (row) { return row.units === 0 ? 'quiet' : null; });
})();
