#pragma once

// What the connector tests share: the stand-in service and a client aimed at
// it whose waits before retries are recorded instead of slept.

#include "ConnectorServiceStandIn.h"
#include "async/OperationCancelled.h"
#include "connectors/ComposioClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kolvi::testing {

using standin::ConnectorServiceStandIn;
using standin::HttpResponse;

// The waits a client asked for, none of them slept.
struct RecordedWaits {
    std::vector<qint64> milliseconds; // not a QList: comparing two empty ones trips a sanitizer in Qt 6.4

    QCoro::Task<void> sleep(std::chrono::milliseconds wait, std::shared_ptr<CancelToken> cancel)
    {
        milliseconds.push_back(wait.count());
        if (cancel && cancel->isCancelled())
            throw OperationCancelled();
        co_return;
    }

    ComposioClient::Sleep function()
    {
        return std::bind(&RecordedWaits::sleep, this, std::placeholders::_1, std::placeholders::_2);
    }
};

inline QJsonObject jsonBody(const standin::HttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

inline HttpResponse reply(QByteArray body, int status = 200)
{
    return HttpResponse::json(std::move(body), status);
}

inline HttpResponse status(int code, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    HttpResponse response = HttpResponse::json(R"({"error":"busy"})", code);
    response.headers += headers;
    return response;
}

} // namespace kolvi::testing
